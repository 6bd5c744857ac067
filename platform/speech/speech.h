// Self-voicing inside the library: the window thread's key and the
// library's start and end.
#pragma once

namespace kiv {

// KivInit: reads KIV_SPEECH_LOG.
void speech_start();
// The V key: self-voicing on or off, said aloud either way.
void speech_toggle();
// KivUninit: closes the connection and the library.
void speech_release();

}  // namespace kiv
