// The game binds every export of the built library by name.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "host/kiv_binding.h"
#include "kiv.h"

namespace {

TEST(Binding, EveryListedExportIsInTheLibrary) {
  void* library = dlopen(KIV_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  ASSERT_TRUE(rovel::kiv_bind(library));
#define KIV_EXPECT_BOUND(ret, name, params) \
  EXPECT_EQ(reinterpret_cast<void*>(name), dlsym(library, #name)) << #name;
  KIV_EXPORTS(KIV_EXPECT_BOUND)
#undef KIV_EXPECT_BOUND
  // Calls go through the binding into the library.
  KivList* list = KivListCreate();
  ASSERT_NE(list, nullptr);
  int value = 7;
  EXPECT_EQ(KivListPush(list, &value, 3), 1);
  EXPECT_EQ(KivListGetData(list, 3, 0), &value);
  KivListRelease(list);
}

TEST(Binding, MissingLibraryOrSymbolRefusesToBind) {
  EXPECT_FALSE(rovel::kiv_bind(nullptr));
  EXPECT_EQ(rovel::kiv_load("/nonexistent"), nullptr);
  // A library without the exports (the C library) does not bind.
  void* libc = dlopen("libc.so.6", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(libc, nullptr);
  EXPECT_FALSE(rovel::kiv_bind(libc));
}

}  // namespace
