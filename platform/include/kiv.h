// The Kiv platform library: the one header the engine includes.
//
// Every export is listed exactly once, in KIV_EXPORTS. The library side
// (KIV_BUILDING_LIBRARY or KIV_DIRECT) gets extern "C" declarations, so a
// definition whose signature drifts fails to compile, and the library links a
// table of every export's address, so a missing definition fails to link.
// The engine side gets one function pointer per export, bound by name at
// start-up (engine/host/kiv_binding.cpp), so the engine calls each export by
// its own name without linking the library.
#pragma once

#include <cstdint>

extern "C" {

typedef struct KivTask KivTask;  // opaque task handle
typedef struct KivList KivList;  // list head or position

typedef void (*KivTaskProc)(void* data);
typedef int (*KivStartProc)(void);
typedef void (*KivEndProc)(void* data);
typedef void (*KivCallProc)(int argument);

typedef struct KivRenderList KivRenderList;  // render list head
typedef struct KivRenderNode KivRenderNode;  // one drawable of a render list
typedef struct KivSprite KivSprite;          // sprite handle
typedef struct KivTransition KivTransition;  // sprite transition handle
// Called once per render pass with the device (KivGetCore) and the node's
// user data; returning 0 removes and frees the node.
typedef int (*KivRenderProc)(void* device, void* user);

// A rectangle in pixels, right and bottom exclusive.
struct KivRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

// A sprite's state as KivSpriteGetInfo/KivSpriteSetInfo exchange it. Save
// files hold it: 19 little-endian 32-bit fields, 76 bytes, in this order.
struct KivSpriteInfo {
  int32_t view;
  uint32_t colour;  // ARGB
  float x;
  float y;
  float z;
  int32_t offset_x;
  int32_t offset_y;
  int32_t width;
  int32_t height;
  int32_t cell_width;
  int32_t cell_height;
  int32_t centre_x;  // stored negated, as KivSpriteSetCenterOffset keeps it
  int32_t centre_y;
  int32_t priority;
  float scale;
  float rotation_x;  // 1/512 turns
  float rotation_y;
  float rotation_z;
  int32_t render_mode;
};
static_assert(sizeof(KivSpriteInfo) == 76, "KivSpriteInfo is saved byte for byte");

// One entry of a table animation (caller-owned, 24 bytes): the source
// rectangle to show, for how long, and the entry that follows (-1 ends).
struct KivAnimationCell {
  KivRect rect;
  int32_t duration;  // milliseconds
  int32_t next;
};
static_assert(sizeof(KivAnimationCell) == 24, "table animation entries are 24 bytes");

// Image operations, in short (platform/render/image_ops.h has the details):
// - Rectangles are clipped to both images; a negative start on one side
//   moves the other side's start by as much. Nothing left to do: 0.
// - Blends keep the destination's alpha: colour = (s*a + d*(255-a)) / 255
//   rounded, so alpha 255 copies and 0 leaves the pixel; masks multiply
//   alpha by the mask's blue byte / 255 (255 keeps an opaque pixel opaque).
// - Thumbnails sample the nearest pixel; a mosaic shows the rounded average
//   of each block. Screen thumbnails need a composed frame.
// - Pictures saved and loaded by path (PNG, JPEG; BMP too when loading) are
//   loose files found like KivFileCreate's; a save replaces the file whole
//   or leaves it as it was; a picture larger than the image is refused.

// A mask for KivSpriteMaskAlpha (caller-owned): width x height pixels, rows
// tightly packed top-down; only each pixel's blue byte is used.
struct KivMaskImage {
  int32_t width;
  int32_t height;
  const uint32_t* pixels;
};

// A button group and what its last update saw.
typedef struct KivButtonGroup KivButtonGroup;
struct KivButtonReaction {
  KivSprite* decided;  // reported once, after the click sound has ended
  KivSprite* hovered;
  KivSprite* pending;  // clicked, its sound still playing
};

// Start parameters, in their historical field order.
struct KivSystemParameters {
  void* instance;  // the program folder (const char*); null: the executable's folder
  int full_screen;
  int debug;
  const char* title;
  const char* class_name;
  intptr_t icon;
  const char* menu;
  const char* command_line;
  uint32_t window_style;
  // Frames a second; -1 unlimited (a millisecond's pause between frames), 0
  // no pause at all while the game's tasks ask for it (a skip).
  int frame_rate;
  int x;
  int y;
  int client_width;
  int client_height;
  int screen_width;
  int screen_height;
  int texture_capacity;
  int reserved_count;
  int random_size;
  KivStartProc start_proc;
  KivEndProc end_proc;
  int adapter;
  uint32_t window_options;
  uint32_t system_flags;
  int pacing_mode;
  int aspect_mode;
  int video_option;
  // Where the library writes its own files (the debug reports, the debug
  // windows' places); null: the program folder.
  const char* write_folder;
};

// System flag bits.
enum : uint32_t {
  kKivFlagRunInactive = 0x1,
  kKivFlagSmooth = 0x2,
  kKivFlagScreenSaver = 0x4,
  kKivFlag3D = 0x8,
  kKivFlagFx = 0x10,
};

// Window option bits.
enum : uint32_t {
  kKivWindowHidden = 0x1,
  kKivWindowFixedMode = 0x4,
};

// Message box styles and answers, with their traditional values.
enum : unsigned {
  kKivMbOk = 0x0,
  kKivMbYesNo = 0x4,
  kKivMbIconQuestion = 0x20,
  kKivMbIconWarning = 0x30,
  kKivMbIconInfo = 0x40,
};
enum : int { kKivIdOk = 1, kKivIdYes = 6, kKivIdNo = 7 };

// KivSpeechSay flags: the text is UTF-8 (the library's own words) rather
// than the game's code page 932 text; it waits for what is being said
// rather than cutting it short.
enum : int { kKivSpeechUtf8 = 0x1, kKivSpeechQueue = 0x2 };

// Input event flags (one frame long).
enum : uint32_t {
  kKivEventDoubleClick = 0x1,
  kKivEventDoubleClickRight = 0x2,
  kKivEventDoubleClickMiddle = 0x4,
  kKivEventModeToggle = 0x8,
};

// Where a file lookup found its data: the returned handle is already at
// `start`; `end` is start + size. A loose file is {0, size, size} (its size
// saturating at 0xFFFFFFFF; KivFileSize gives the true one).
struct KivFileRange {
  uint32_t start;
  uint32_t end;
  uint32_t size;
};

// File handles are descriptors; this is the invalid one.
enum : int { kKivInvalidFile = -1 };

// KivFileCreateEx access, share, disposition and flag values: the
// traditional ones, so that game data that stores them keeps its meaning.
// Share bits are accepted and have no effect (files are never locked).
enum : uint32_t {
  kKivGenericRead = 0x80000000u,
  kKivGenericWrite = 0x40000000u,
  kKivShareRead = 0x1,
  kKivShareWrite = 0x2,
  kKivCreateNew = 1,         // fails when the file exists
  kKivCreateAlways = 2,      // creates or empties
  kKivOpenExisting = 3,      // fails when the file is missing
  kKivOpenAlways = 4,        // opens or creates
  kKivTruncateExisting = 5,  // empties an existing file; needs write access
  kKivFileAttributeNormal = 0x80,
  kKivFileRandomAccess = 0x10000000,
  kKivFileSequentialScan = 0x08000000,
};

// KivFileSetFilePointer move methods.
enum : int { kKivFileBegin = 0, kKivFileCurrent = 1, kKivFileEnd = 2 };

// Files, in short (platform/files/ has the details):
// - Names are the game's: Shift-JIS bytes with '\' or '/' between folders.
//   "X:\...", "\\..." and "/..." are absolute; the drive is dropped, so
//   "C:\game\save" means "/game/save". Loose files match without regard to
//   letter case, also when the name on disk is the UTF-8 form of the name.
// - KivFileCreate(Ex): a descriptor (the caller closes it with KivFileClose)
//   or kKivInvalidFile with the range zeroed.
// - KivFileSetFilePointer(fd, distance, method): one 64-bit distance; 1, or
//   0 when the seek fails.
// - KivFileGetFullPath: the path on disk of a loose file; 0 when the name is
//   not found, is found only inside an archive, or does not fit with its
//   terminator.
// - KivFileRead: bytes read (fewer only at the end of the file) or -1;
//   KivFileClose: 1 or 0; KivFileSize: bytes or -1.

// Sound, in short (platform/sound/ has the details):
// - Handles are the category's tag << 28 | the channel; 0 is no sound.
//   Types 0-6 have 2, 16, 8, 2, 16, 64 and 16 channels; 0 and 3 stream.
// - Volumes run 0..10000 (category, channel, primary) and play at
//   2000 x log10(v / 10000) hundredths of a decibel; pans run -10000 (left
//   only) .. 10000; fades and waits are in milliseconds of audio.
// - Calls on a handle not in use return 0 (getters -1).

// A stream's loop positions, in bytes of 16-bit stereo samples (frames x 4)
// of the decoded data, whatever its own format.
struct KivSoundLoop {
  int32_t enabled;
  int32_t start;
  int32_t loop_start;
  int32_t end;
};

// FX effects. KivSetFxEffect's flags: the effect index (only 0, the raster
// wave) in the low 28 bits; kKivFxScreen makes the target a pointer to the
// int render key of a screen-wide effect (everything drawn before that key
// waves). Commands: 0 stop at once, 1 start fading in over `value` ms, 2
// stop fading out over `value` ms. States: 0 none, 1 running, 2 stopping.
enum : uint32_t { kKivFxScreen = 0x10000000 };
enum : int { kKivFxStopNow = 0, kKivFxStart = 1, kKivFxStop = 2 };
// The raster wave's parameter block (12 bytes, kept in saves): ms per wave
// cycle and the undulations as fractions (0.1 = ten percent).
struct KivRasterParameters {
  int32_t period;
  float undulate_x;
  float undulate_y;
};

}  // extern "C"

// The text entry, one at a time, drawn over the game on the active render
// list and fed by SDL's text input, so the desktop's input method composes
// in it. Texts are code page 932; a commit holding a character code page 932
// cannot hold is refused whole (a beep), and the entry never holds more than
// `limit` bytes, whole characters only.
// - KivTextEntryOpen: mode 0 a plain entry; mode 1 a dialog that Enter
//   accepts and Escape cancels. An open entry is closed first.
// - KivTextEntryPlace: the rectangle in window pixels from the corner of
//   the picture (the output rectangle in full screen) and the font height;
//   the input method's candidates show there.
// - KivTextEntryRun: once a frame from the script's thread: paints what
//   changed; 0 closed, 1 running, 2 Enter taken (once; the entry stays open),
//   3 cancelled.
// - KivTextEntryGetText: the text's byte length (-1 closed), copied whole
//   characters only into `out`.

// X(return type, name, parameter list)
#define KIV_EXPORTS(X)                                                                                     \
  /* lifecycle and system queries */                                                                       \
  X(KivSystemParameters*, KivDefaultCreate, (KivSystemParameters * params))                                \
  X(int, KivInit, (KivSystemParameters * params))                                                          \
  X(int, KivRun, (void))                                                                                   \
  X(void, KivEnd, (void))                                                                                  \
  X(int, KivUninit, (void))                                                                                \
  X(int, IsSystemEnd, (void))                                                                              \
  X(int, KivAttachProcess, (KivCallProc proc, int argument))                                               \
  X(int, KivAttachWorkProcess, (KivCallProc proc, int argument))                                           \
  X(void*, KivGetInstanceHandle, (void))                                                                   \
  X(void*, KivGetWindowHandle, (void))                                                                     \
  X(char*, KivGetCmdLine, (void))                                                                          \
  X(const char*, KivGetFilePath, (void))                                                                   \
  X(void, KivGetSystemParameters, (KivSystemParameters * out))                                             \
  X(int, KivDebugIs, (void))                                                                               \
  X(int, Kiv3DIs, (void))                                                                                  \
  X(void*, KivGetCore, (void))                                                                             \
  X(int, IsMovie, (void))                                                                                  \
  X(int, IsActive, (void))                                                                                 \
  X(int, KivCheckWindowMode, (void))                                                                       \
  X(int, KivCheckAspectMode, (void))                                                                       \
  X(int, KivMessageBox, (const char* text, const char* caption, unsigned style))                           \
  X(int, KivWindowSetText, (const char* text))                                                             \
  X(int, KivFirstStartDialog, (const char* caption))                                                       \
  /* render lists, the render lock and sprites */                                                          \
  X(int, KivRenderLockWait, (void))                                                                        \
  X(int, KivRenderLock, (void))                                                                            \
  X(int, KivRenderUnlock, (void))                                                                          \
  X(KivRenderList*, KivRenderInit, (void))                                                                 \
  X(void, KivRenderUninit, (KivRenderList * list))                                                         \
  X(KivRenderNode*, KivRenderInsert, (KivRenderList * list, void* user, KivRenderProc proc, int priority)) \
  X(int, KivRenderSetActive, (KivRenderList * list))                                                       \
  X(KivRenderList*, KivRenderGetActive, (void))                                                            \
  X(KivSprite*, KivSpriteCreate, (KivRenderList * list, int width, int height, int priority))              \
  X(KivSprite*, KivSpriteLoad, (KivRenderList * list, const char* name, int priority))                     \
  X(KivSprite*, KivSpriteLoadMemory,                                                                       \
    (KivRenderList * list, const char* name, const void* data, int size, int priority))                    \
  X(KivSprite*, KivSpriteCopy,                                                                             \
    (KivRenderList * list, KivSprite * source, const KivRect* source_rect, const KivRect* dest_rect,       \
     int priority))                                                                                        \
  X(KivSprite*, KivSpriteInfoCreate, (const char* name, int width, int height, int priority))              \
  X(int, KivSpriteRelease, (KivRenderList * list, KivSprite * sprite))                                     \
  X(int, KivSpriteReleaseArray, (KivRenderList * list, KivSprite * *sprites, int count))                   \
  X(int, KivSpriteSetPos, (KivSprite * sprite, float x, float y, float z))                                 \
  X(int, KivSpriteMovePos, (KivSprite * sprite, float dx, float dy, float dz))                             \
  X(int, KivSpriteSetOffsetPos, (KivSprite * sprite, int x, int y))                                        \
  X(int, KivSpriteMoveOffsetPos, (KivSprite * sprite, int dx, int dy))                                     \
  X(int, KivSpriteSetOffsetRect, (KivSprite * sprite, int cell_width, int cell_height))                    \
  X(int, KivSpriteSetRect, (KivSprite * sprite, const KivRect* rect))                                      \
  X(int, KivSpriteGetRect, (KivSprite * sprite, KivRect * out))                                            \
  X(int, KivSpriteRectSetPos, (KivSprite * sprite, unsigned column, unsigned row))                         \
  X(int, KivSpriteSetColor, (KivSprite * sprite, uint32_t colour))                                         \
  X(int, KivSpriteViewCtrl, (KivSprite * sprite, int view))                                                \
  X(int, KivSpriteViewIs, (KivSprite * sprite))                                                            \
  X(int, KivSpriteSetScale, (KivSprite * sprite, float scale))                                             \
  X(int, KivSpriteSetRotate, (KivSprite * sprite, int z))                                                  \
  X(int, KivSpriteSetRotateFloat, (KivSprite * sprite, float z))                                           \
  X(int, KivSpriteSetRotateEx, (KivSprite * sprite, int x, int y, int z))                                  \
  X(int, KivSpriteSetRotateExFloat, (KivSprite * sprite, float x, float y, float z))                       \
  X(int, KivSpriteSetCenterOffset, (KivSprite * sprite, int x, int y))                                     \
  X(int, KivSpriteSetRenderMode, (KivSprite * sprite, int mode))                                           \
  X(int, KivSpriteChangePriority, (KivSprite * sprite, int priority))                                      \
  X(int, KivSpriteGetWidth, (KivSprite * sprite))                                                          \
  X(int, KivSpriteGetHeight, (KivSprite * sprite))                                                         \
  X(int, KivSpriteGetInfo, (KivSprite * sprite, KivSpriteInfo * out))                                      \
  X(int, KivSpriteSetInfo, (KivSprite * sprite, const KivSpriteInfo* info))                                \
  X(void, KivSpriteConvertAspectPosition, (KivSprite * sprite, int type))                                  \
  X(uint32_t*, KivSpriteLock, (KivSprite * sprite, int* width, int* height))                               \
  X(KivSprite*, KivSpriteUnlock, (KivSprite * sprite))                                                     \
  X(int, KivSpriteSetBuffer, (KivSprite * sprite, const uint32_t* pixels, int width, int height))          \
  X(int, KivSpritePaint, (KivSprite * sprite, const KivRect* rect, uint32_t colour))                       \
  X(int, KivSpriteSetOption, (KivSprite * sprite, uint32_t option))                                        \
  X(int, StretchImage, (KivSprite * dest, KivSprite * source))                                             \
  X(int, KivSpriteHit, (KivSprite * sprite, int x, int y, int alpha_test))                                 \
  X(KivSprite*, KivSpriteGetForeground, (int x, int y, int alpha_test))                                    \
  X(int, KivSpriteBackBafferCopy, (KivSprite * sprite))                                                    \
  /* image copy, mix, mask, thumbnails and image files */                                                   \
  X(int, KivCopySpriteToSpriteRGB,                                                                          \
    (KivSprite * dest, int dx, int dy, KivSprite* source, int sx, int sy, int width, int height))           \
  X(int, KivCopySpriteToSpriteRectRGB, (KivSprite * dest, KivSprite * source))                              \
  X(int, KivMixSpriteToSprite,                                                                              \
    (KivSprite * dest, int dx, int dy, int width, int height, KivSprite* source, int sx, int sy))           \
  X(int, KivCopyFileToSpriteRGB,                                                                            \
    (KivSprite * dest, int dx, int dy, const char* file, int sx, int sy, int width, int height))            \
  X(KivSprite*, KivSpriteMaskAlpha,                                                                         \
    (KivSprite * sprite, int dx, int dy, unsigned width, unsigned height, const KivMaskImage* mask,         \
     int mx, int my))                                                                                       \
  X(int, KivSpriteSaveTextureToFile, (KivSprite * sprite, const char* path))                                \
  X(int, KivSpriteSaveTextureToPngFile, (KivSprite * sprite, const char* path))                             \
  X(int, KivSpriteLoadTextureToFile, (KivSprite * sprite, const char* path))                                \
  X(int, KivThumbnailCreate, (uint32_t * buffer, int size, int width, int height))                          \
  X(int, KivThumbnailCreateMosaic, (uint32_t * buffer, int size, int width, int height, int block))         \
  X(int, KivThumbnailCreateEx,                                                                              \
    (uint32_t * buffer, int width, int height, const uint32_t* source, int source_w, int source_h))         \
  X(int, KivThumbnailCreateMosaicEx,                                                                        \
    (uint32_t * buffer, int width, int height, const uint32_t* source, int source_w, int source_h,          \
     int block))                                                                                            \
  /* sprite transitions */                                                                                 \
  X(KivTransition*, KivSpriteCreateTransitionHandle, (void))                                               \
  X(int, KivSpriteReleaseTransitionHandle, (KivTransition * handle))                                       \
  X(int, KivSpriteSetTransition,                                                                            \
    (KivRenderList * list, KivSprite * incoming, KivSprite * outgoing, int type, uint32_t start,           \
     int duration, KivTransition* handle))                                                                 \
  X(int, KivSpriteCancelTransition, (KivTransition * handle))                                              \
  X(int, KivSpriteGetTransitionState, (KivTransition * handle))                                            \
  /* screen effects */                                                                                     \
  X(int, KivEffect, (int type, int duration))                                                              \
  X(int, KivEffectEx, (unsigned type, int duration, int click_skip, int wait))                             \
  X(int, KivEffectIs, (void))                                                                              \
  X(void, KivEffectEnable, (int enabled))                                                                  \
  X(int, KivEffectEnableIs, (void))                                                                        \
  /* FX effects */                                                                                         \
  X(int, KivSetFxEffect, (void* target, unsigned flags, int command, int value, const void* parameters))   \
  X(int, KivSpriteSetFxEffect,                                                                             \
    (KivSprite * sprite, int index, int command, int value, const void* parameters))                       \
  X(int, KivReleaseFxEffect, (void* target, unsigned flags))                                               \
  X(int, KivGetFxEffectState, (void* target, unsigned flags))                                              \
  X(int, KivSpriteGetFxEffectState, (KivSprite * sprite))                                                  \
  /* cell animations, numbers, buttons */                                                                    \
  X(KivTask*, KivAnimation, (KivSprite * sprite, unsigned direction, int frame_time))                      \
  X(int, KivAnimationRelease, (KivTask * task))                                                            \
  X(int, KivAnimationLoopIs, (KivTask * task))                                                             \
  X(int, KivAnimationReset, (KivTask * task))                                                              \
  X(int, KivAnimationStop, (KivTask * task))                                                               \
  X(int, KivAnimationStart, (KivTask * task))                                                              \
  X(int, KivAnimationSetTime, (KivTask * task, int milliseconds))                                          \
  X(int, KivAnimationGetTime, (KivTask * task))                                                            \
  X(KivTask*, KivAnimationEx, (KivSprite * sprite, const KivAnimationCell* table))                         \
  X(int, KivAnimationResetEx, (KivTask * task, const KivAnimationCell* table))                             \
  X(int, KivAnimationStopEx, (KivTask * task))                                                             \
  X(int, KivAnimationStartEx, (KivTask * task))                                                            \
  X(int, KivAnimationGetAnimationPoint, (KivTask * task))                                                  \
  X(void, KivNumberCreate,                                                                                 \
    (KivRenderList * list, const char* file, KivSprite** sprites, int count, int priority))               \
  X(int, KivNumberSet, (KivSprite * *sprites, int x, int y, int count))                                    \
  X(int, KivNumberSetEx, (KivSprite * *sprites, int x, int y, int spacing, int count))                     \
  X(int, KivNumberDraw, (KivSprite * *sprites, int value, int count, unsigned flags))                      \
  X(int, KivSameNumberDraw, (KivSprite * *sprites, int count, int cell))                                   \
  X(void, KivNumberDrawCtrl, (KivSprite * *sprites, int count, int view))                                  \
  X(void, KivNumberAlphaType, (KivSprite * *sprites, int count, uint32_t colour))                          \
  X(int, KivNumberGetPlace, (int value))                                                                   \
  X(KivButtonGroup*, KivButtonCreate, (const char* hover_sound, const char* click_sound))                  \
  X(KivButtonGroup*, KivButtonCreateEx, (int hover_sound, int click_sound))                                \
  X(int, KivButtonRelease, (KivButtonGroup * group))                                                       \
  X(int, KivButtonEntry, (KivButtonGroup * group, KivSprite * sprite))                                     \
  X(int, KivButtonEntryEx, (KivButtonGroup * group, KivSprite * sprite, unsigned flags))                   \
  X(int, KivButtonDelete, (KivButtonGroup * group, KivSprite * sprite))                                    \
  X(int, KivButtonCtrl, (KivButtonGroup * group, KivSprite * sprite, int enabled))                         \
  X(int, KivButtonSetPos, (KivButtonGroup * group, KivSprite * sprite, int row_base))                      \
  X(int, KivButtonSetReaction, (KivButtonGroup * group, KivSprite * sprite))                               \
  X(KivSprite*, KivButtonGetReaction, (KivButtonGroup * group, KivButtonReaction * out))                   \
  X(KivSprite*, KivButtonGetReactionEx,                                                                    \
    (KivButtonGroup * group, int x, int y, int click, KivButtonReaction* out))                            \
  /* tasks, waits, time, random */                                                                         \
  X(KivTask*, KivTaskCreate,                                                                               \
    (KivTaskProc proc, KivTaskProc release, int size, void** out_data, int flags, KivTask* parent,         \
     const char* name))                                                                                    \
  X(int, KivTaskFree, (KivTask * task))                                                                    \
  X(KivTaskProc, KivTaskChangeNext, (KivTaskProc proc))                                                    \
  X(int, KivTaskChangeNextImm, (KivTaskProc proc))                                                         \
  X(KivTask*, KivTaskChangeState, (KivTask * task, int state))                                             \
  X(int, KivTaskGetState, (KivTask * task))                                                                \
  X(void, KivTaskReProcess, (KivTask * task))                                                              \
  X(void, KivTaskReset, (void))                                                                            \
  X(void, KivTaskSetTaskData, (KivTask * task))                                                            \
  X(void*, KivTaskGetTaskData, (KivTask * task))                                                           \
  X(KivTask*, KivTaskSetMessage, (KivTask * task, int message))                                            \
  X(int, KivTaskGetMessage, (KivTask * task))                                                              \
  X(KivTask*, KivWait, (int frames))                                                                       \
  X(KivTask*, KivWaitTime, (int milliseconds))                                                             \
  X(KivTask*, KivWaitTimeEx, (int milliseconds, KivTask* parent))                                          \
  X(uint32_t, KivtimeGetTime, (void))                                                                      \
  X(uint32_t, KivUpdateTime, (void))                                                                       \
  X(void, KivFrameRateSet, (int fps))                                                                      \
  X(int, KivRandom, (void))                                                                                \
  X(int, KivRandomEx, (void))                                                                              \
  X(int, KivRandomGetSeed, (int* buffer, uint32_t count))                                                  \
  X(int, KivRandomSetSeed, (const int* buffer, uint32_t count))                                            \
  X(int, KivRandomReset, (void))                                                                           \
  /* memory and lists */                                                                                   \
  X(void*, KivMemoryAlloc, (int size, uint32_t flags))                                                     \
  X(void, KivMemoryFree, (const void* block))                                                              \
  X(void*, GetMemoryPool, (int* size))                                                                     \
  X(KivList*, KivListCreate, (void))                                                                       \
  X(void, KivListRelease, (KivList * list))                                                                \
  X(int, KivListPush, (KivList * list, void* data, int key))                                               \
  X(int, KivListPushLast, (KivList * list, void* data, int key))                                           \
  X(void*, KivListPop, (KivList * list, int key))                                                          \
  X(void*, KivListPopFirst, (KivList * list))                                                              \
  X(int, KivListDelete, (KivList * list, const void* data))                                                \
  X(KivList*, KivListFind, (KivList * list, int key))                                                      \
  X(KivList*, KivListFindNext, (KivList * position))                                                       \
  X(void*, KivListGetData, (KivList * list, int key, uint32_t index))                                      \
  X(int, KivListGetDataCount, (KivList * list, int key))                                                   \
  /* debug output and error log */                                                                         \
  X(int, KivDebugWindowCreate, (int key, const char* title, int mode))                                     \
  X(int, KivDebugPrintf, (int key, const char* title, const char* format, ...))                            \
  X(int, KivErrorLogPrintf, (const char* format, ...))                                                     \
  X(int, KivDebugWindowSetState, (int state))                                                              \
  X(int, KivDebugWindowGetState, (void))                                                                   \
  X(int, KivDebugWindowDelete, (int key))                                                                  \
  X(int, KivDebugSetData, (int key, int* values, int count))                                               \
  X(int, KivDebugWindowDeleteLog, (int key))                                                               \
  X(int, KivBeginUpdate, (int key))                                                                        \
  X(int, KivEndUpdate, (int key))                                                                          \
  X(int, KivErrorLogPrintfBasic, (const char* format, ...))                                                \
  X(int, KivErrorLogPuts, (void))                                                                          \
  /* window modes */                                                                                       \
  X(int, KivWindowGetPosCenter, (int* out, int width, int height))                                         \
  X(int, KivWindowChangeMode, (int full_screen))                                                           \
  X(int, KivChangeWindowSize, (int width, int height))                                                     \
  X(int, KivGetWindowSize, (int* width, int* height))                                                      \
  X(int, KivChangeAspectMode, (int mode))                                                                  \
  X(int, KivWindowChangeEnable, (int enabled))                                                             \
  X(int, KivWindowChangeEnableIs, (void))                                                                  \
  X(int, KivWindowGetPos, (int* x, int* y))                                                                \
  X(int, KivWindowSetPos, (int x, int y))                                                                  \
  X(int, GetMinWindowSize, (int* width, int* height))                                                      \
  X(int, KivGetMonitorSize, (int* width, int* height))                                                     \
  /* input */                                                                                              \
  X(uint32_t, KivInputGetKeyPush, (void))                                                                  \
  X(uint32_t, KivInputGetKeyOn, (void))                                                                    \
  X(uint32_t, KivInputGetKeyPull, (void))                                                                  \
  X(uint32_t, KivInputGetKeyOnEx, (void))                                                                  \
  X(uint32_t, KivInputGetKeyEx, (void))                                                                    \
  X(void, KivInputSetKeyPush, (uint32_t bits))                                                             \
  X(void, KivInputSetKeyPull, (uint32_t bits))                                                             \
  X(void, KivInputSetKeyOn, (uint32_t bits))                                                               \
  X(int, KivInputGetMouseX, (void))                                                                        \
  X(int, KivInputGetMouseY, (void))                                                                        \
  X(int, KivInputGetMouseMoveX, (void))                                                                    \
  X(int, KivInputGetMouseMoveY, (void))                                                                    \
  X(int16_t, KivInputGetWheel, (void))                                                                     \
  X(uint32_t, KivInputGetJoyPush, (void))                                                                  \
  X(uint32_t, KivInputGetJoyOn, (void))                                                                    \
  X(uint32_t, KivInputGetJoyPull, (void))                                                                  \
  X(uint32_t, KivInputGetJoyOnEx, (void))                                                                  \
  X(void, KivInputClear, (void))                                                                           \
  X(void, KivInputKeyRepeatClear, (void))                                                                  \
  X(void, KivInputKeyCancel, (uint32_t key_mask, uint32_t event_mask))                                     \
  X(int, KivSetCursor, (const char* name, int kind, int hot_x, int hot_y))                                 \
  X(void, KivReleaseCursor, (void))                                                                        \
  X(void, KivDeleteCursor, (void))                                                                         \
  X(int, KivCursorSetPos, (int x, int y))                                                                  \
  X(void, KivCursorSetAutoHideTime, (int milliseconds))                                                    \
  X(int, KivInputTouchIs, (void))                                                                          \
  X(int, KivInputGetAsyncKey, (int virtual_key))                                                           \
  X(int, KivGetSystemMetrics, (int index))                                                                 \
  /* fonts and text sprites */                                                                             \
  X(int, KivFontSetType, (int type))                                                                       \
  X(int, KivFontGetType, (void))                                                                           \
  X(void, KivFontSetFontSize, (int size))                                                                  \
  X(int, KivFontGetFontSize, (void))                                                                       \
  X(void, KivFontSetEffect, (int effect))                                                                  \
  X(int, KivFontGetEffect, (void))                                                                         \
  X(void, KivFontSetColor, (uint32_t text, uint32_t effect))                                               \
  X(void, KivFontGetColor, (int* text, int* effect))                                                       \
  X(int, KivFontLoad, (const char* name))                                                                  \
  X(void, KivFontUnload, (void))                                                                           \
  X(int, KivExFontLoad, (const char* name))                                                                \
  X(void, KivExFontUnload, (void))                                                                         \
  X(int, KivFontBegin, (void))                                                                             \
  X(void, KivFontEnd, (void))                                                                              \
  X(int, KivFontGetSize, (const char* text, int* size))                                                    \
  X(int, KivFontDrawText, (uint32_t * pixels, const char* text, int x, int y, int row_length, int rows))   \
  X(KivSprite*, KivSpriteCreateText, (KivRenderList * list, const char* text, int priority, uint32_t colour))\
  X(int, KivSpriteCreateTextEx, (KivSprite * sprite, const char* text, int x, int y, uint32_t colour))     \
  /* text entry over the game (SDL text input and the input method; code page 932 text) */             \
  X(int, KivTextEntryOpen, (const char* text, int limit, int mode))                                        \
  X(void, KivTextEntryClose, (void))                                                                       \
  X(int, KivTextEntryPlace, (int x, int y, int width, int height, int font_height))                        \
  X(int, KivTextEntryGetText, (char* out, int size))                                                       \
  X(int, KivTextEntrySetText, (const char* text))                                                          \
  X(int, KivTextEntrySetCaption, (const char* text))                                                       \
  X(int, KivTextEntryRun, (void))                                                                          \
  X(int, KivTextEntryGetRefused, (void))                                                                   \
  X(void, KivBeep, (void))                                                                                 \
  /* self-voicing (speech-dispatcher, loaded when it is first switched on; V switches it) */                \
  X(int, KivSpeechEnable, (int on))                                                                        \
  X(int, KivSpeechSay, (const char* text, int flags))                                                      \
  X(void, KivSpeechStop, (void))                                                                           \
  /* files */                                                                                              \
  X(int, KivSystemPathSet, (const char* path))                                                             \
  X(int, KivSystemPathClear, (void))                                                                       \
  X(int, KivFileCreate, (const char* name, KivFileRange* range))                                           \
  X(int, KivFileCreateEx,                                                                                  \
    (const char* name, uint32_t access, uint32_t share, uint32_t disposition, uint32_t flags,              \
     KivFileRange* range))                                                                                 \
  X(int, KivFileSetFilePointer, (int fd, int64_t distance, int move_method))                               \
  X(int, KivFileGetFullPath, (char* out, uint32_t capacity, const char* name))                             \
  X(int, KivFileRead, (int fd, void* buffer, uint32_t size))                                               \
  X(int, KivFileClose, (int fd))                                                                           \
  X(int64_t, KivFileSize, (int fd))                                                                        \
  /* sound */                                                                                              \
  X(int, KivSoundLoad, (const char* name, int type, const KivSoundLoop* loop))                             \
  X(int, KivSoundLoadVerEpeg, (const char* name))                                                          \
  X(int, KivSoundCopy, (int handle, int type))                                                             \
  X(int, KivSoundRelease, (int handle))                                                                    \
  X(void, KivSoundReleaseEx, (int type))                                                                   \
  X(int, KivSoundPlay, (int handle, int loop))                                                             \
  X(int, KivSoundPlayFade, (int handle, int loop, int fade_ms))                                            \
  X(int, KivSoundStop, (int handle))                                                                       \
  X(int, KivSoundStopFade, (int handle, int fade_ms))                                                      \
  X(int, KivSoundPause, (int handle, int pause, int fade_ms))                                              \
  X(int, KivSoundSetPrimaryVolume, (int volume))                                                           \
  X(int, KivSoundGetPrimaryVolume, (void))                                                                 \
  X(int, KivSoundSetVolume, (int volume, int type))                                                        \
  X(int, KivSoundGetVolume, (int* out, int type))                                                          \
  X(int, KivSoundSetVolumeChannel, (int handle, int volume))                                               \
  X(int, KivSoundGetVolumeChannel, (int handle))                                                           \
  X(int, KivSoundSetPanChannel, (int handle, int pan))                                                     \
  X(int, KivSoundSetFraquencyChannel, (int handle, int hertz))                                             \
  X(int, KivSoundPlayIs, (int handle))                                                                     \
  X(int, KivSoundGetState, (int handle))                                                                   \
  X(int, KivSoundSetStartEnd, (int handle, int loop_start, int end))                                       \
  X(int, KivSoundGetChannelCount, (int type))                                                              \
  /* movies */                                                                                             \
  X(int, KivVideoPlay, (const char* name, int skip_mode))                                                  \
  X(KivSprite*, KivMSpriteLoad, (KivRenderList * list, const char* name, int priority))                    \
  X(KivSprite*, KivMSpriteInfoCreate, (const char* name, int width, int height, int priority))             \
  X(int, KivMSpritePlay, (KivSprite * sprite, int loop))                                                   \
  X(int, KivMSpriteStop, (KivSprite * sprite))                                                             \
  X(int, KivMSpritePause, (int value))                                                                     \
  X(int, KivMSpriteGetState, (KivSprite * sprite))                                                         \
  X(int, KivMSpriteIsLoop, (KivSprite * sprite))                                                           \
  X(int, KivMSpriteSetLoop, (KivSprite * sprite, int loop))                                                \
  X(int, KivMSpriteSetLoopPoint, (KivSprite * sprite, int start_ms, int end_ms))                           \
  X(int, KivMSpriteLock, (KivSprite * sprite))                                                             \
  X(int, KivMSpriteUnlock, (KivSprite * sprite))                                                           \
  X(int, KivMSpriteCheck, (KivSprite * sprite))

#if defined(KIV_BUILDING_LIBRARY) || defined(KIV_DIRECT)

#define KIV_DECLARE_EXPORT(ret, name, params) __attribute__((visibility("default"))) ret name params;
extern "C" {
KIV_EXPORTS(KIV_DECLARE_EXPORT)
}
#undef KIV_DECLARE_EXPORT

#else

namespace kiv_binding {
#define KIV_DECLARE_POINTER(ret, name, params) extern ret(*name) params;
KIV_EXPORTS(KIV_DECLARE_POINTER)
#undef KIV_DECLARE_POINTER
}  // namespace kiv_binding

#define KIV_USE_POINTER(ret, name, params) using kiv_binding::name;
KIV_EXPORTS(KIV_USE_POINTER)
#undef KIV_USE_POINTER

#endif
