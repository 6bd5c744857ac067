// The window thread's wait on X11 against a real X server: other threads
// share the display connection, and what they read off it, or post to the
// window thread, must still end the wait.
#include <gtest/gtest.h>
// After gtest: Xlib's header defines common words as macros.
#include <SDL.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "core/window.h"
#include "support/display.h"
#include "x11_video.h"

namespace {

class X11Wake : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rovel_test::have_x_display());
    video_ = std::make_unique<x11_test::X11Video>();
    ASSERT_TRUE(video_->ok()) << SDL_GetError();
    ASSERT_TRUE(video_->open_window("wake", 64, 48, SDL_WINDOW_HIDDEN)) << SDL_GetError();
    window_ = video_->window();
    display_ = video_->display();
    xwindow_ = video_->xwindow();
    ASSERT_TRUE(kiv::x11_wait_start(window_));
    // Nothing left over from the window's creation.
    bool quiet = false;
    for (int i = 0; i < 10 && !quiet; ++i) {
      XSync(display_, False);
      SDL_PumpEvents();
      SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
      quiet = !kiv::x11_wait(0);
    }
    ASSERT_TRUE(quiet) << "the wait never came to rest";
  }
  void TearDown() override {
    kiv::x11_wait_stop();
    video_.reset();
  }

  // A client message to the window from a connection of its own, the way
  // another program or SDL's wake-up sends one; it waits in the window's
  // socket when this returns.
  void send_from_outside() {
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = xwindow_;
    e.xclient.format = 32;
    e.xclient.message_type = XInternAtom(other, "_ROVEL_TEST", False);
    XSendEvent(other, xwindow_, False, NoEventMask, &e);
    XSync(other, False);
    XCloseDisplay(other);
  }

  std::unique_ptr<x11_test::X11Video> video_;
  SDL_Window* window_ = nullptr;
  Display* display_ = nullptr;
  Window xwindow_ = 0;
};

TEST_F(X11Wake, AWakeFromAnotherThreadEndsTheWait) {
  std::thread other([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    kiv::x11_wake();
  });
  // Far longer than the wake-up takes: a lost one times out instead.
  EXPECT_TRUE(kiv::x11_wait(30000));
  other.join();
  EXPECT_FALSE(kiv::x11_wait(0)) << "the wake-up was not used up";
}

TEST_F(X11Wake, EventsAPresentReadOffTheConnectionEndTheWait) {
  send_from_outside();
  // A present on another thread waits for the server's reply and takes the
  // event into Xlib's queue on the way: the socket is empty again after it.
  std::thread present([this] {
    XSync(display_, False);
    kiv::x11_check_queue();
  });
  present.join();
  ASSERT_GT(XEventsQueued(display_, QueuedAlready), 0);

  // The waiting thread sees the queued event before it blocks...
  EXPECT_TRUE(kiv::x11_wait(30000));
  // ...and had it been blocked already, the present's check woke it.
  XEvent e;
  while (XEventsQueued(display_, QueuedAlready) > 0) XNextEvent(display_, &e);
  EXPECT_TRUE(kiv::x11_wait(0));
  EXPECT_FALSE(kiv::x11_wait(0));
}

TEST_F(X11Wake, AQuietPresentWakesNothing) {
  std::thread present([this] {
    XSync(display_, False);
    kiv::x11_check_queue();
  });
  present.join();
  EXPECT_FALSE(kiv::x11_wait(0));
}

}  // namespace
