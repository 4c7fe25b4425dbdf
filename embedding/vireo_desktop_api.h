// The Vireo engine's C interface, as the host calls it: 32 functions over
// opaque handles, grouped by the object they act on (engine, view
// controller, view, messenger, plugin registrar, texture registrar).
//
// Records passed by pointer have fixed layouts (64-bit pointers,
// little-endian); each record's layout is stated beside it and checked at
// compile time. The engine copies what it keeps from a record, so a record
// only has to live for the duration of the call it is passed to.
//
// Threads: the engine calls every callback on the window thread, except
// that the messenger functions may be called from any thread (replies can
// be sent late, from elsewhere, also after the engine has shut down); the
// messenger lock (VireoDesktopMessengerLock) makes "is the engine still
// there" and "send the response" one step with respect to shutdown.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---------------------------------------------------------------------------
// Opaque handles.

struct VireoDesktopEngine;
typedef struct VireoDesktopEngine* VireoDesktopEngineRef;

struct VireoDesktopViewController;
typedef struct VireoDesktopViewController* VireoDesktopViewControllerRef;

struct VireoDesktopView;
typedef struct VireoDesktopView* VireoDesktopViewRef;

struct VireoDesktopMessenger;
typedef struct VireoDesktopMessenger* VireoDesktopMessengerRef;

struct VireoDesktopPluginRegistrar;
typedef struct VireoDesktopPluginRegistrar* VireoDesktopPluginRegistrarRef;

struct VireoDesktopTextureRegistrar;
typedef struct VireoDesktopTextureRegistrar* VireoDesktopTextureRegistrarRef;

// One incoming message's answer slot. Handed out with each incoming message
// and consumed by exactly one VireoDesktopMessengerSendResponse; the engine
// owns and frees it.
struct VireoDesktopMessageResponseHandle;
typedef struct VireoDesktopMessageResponseHandle
    VireoDesktopMessageResponseHandle;

// Frame data that texture callbacks return; their contents belong to the
// engine.
struct VireoDesktopPixelBuffer;
typedef struct VireoDesktopPixelBuffer VireoDesktopPixelBuffer;
struct VireoDesktopGpuSurfaceDescriptor;
typedef struct VireoDesktopGpuSurfaceDescriptor
    VireoDesktopGpuSurfaceDescriptor;

// ---------------------------------------------------------------------------
// Records.

// What the engine runs. Layout (56 bytes):
//   0  8  assets path, NUL-terminated UTF-16
//   8  8  ICU data path, NUL-terminated UTF-16
//  16  8  AOT library path, NUL-terminated UTF-16
//  24  8  entrypoint name, NUL-terminated UTF-8 (empty string, never null)
//  32  4  argument count, signed
//  36  4  zero
//  40  8  array of argument-count NUL-terminated UTF-8 arguments; null when
//         the count is 0
//  48  4  first integer setting (passed through unchanged)
//  52  4  second integer setting (passed through unchanged)
typedef struct {
  const wchar_t* assets_path;
  const wchar_t* icu_data_path;
  const wchar_t* aot_library_path;
  const char* entrypoint;
  int32_t entrypoint_argc;
  int32_t reserved_zero;
  const char** entrypoint_argv;
  int32_t setting_0;
  int32_t setting_1;
} VireoDesktopEngineProperties;

// One incoming message, as the engine hands it to a channel callback; owned
// by the engine and valid only during the callback. Layout (40 bytes):
//   0  8  size of this record in bytes
//   8  8  channel name, NUL-terminated UTF-8
//  16  8  message bytes
//  24  8  message size in bytes, unsigned
//  32  8  response handle for this message
typedef struct {
  size_t struct_size;
  const char* channel;
  const uint8_t* message;
  size_t message_size;
  const VireoDesktopMessageResponseHandle* response_handle;
} VireoDesktopMessengerMessage;

typedef const VireoDesktopPixelBuffer* (*VireoDesktopPixelBufferCallback)(
    size_t width, size_t height, void* user_data);
typedef const VireoDesktopGpuSurfaceDescriptor* (
    *VireoDesktopGpuSurfaceCallback)(size_t width, size_t height,
                                     void* user_data);

enum {
  kVireoDesktopPixelBufferTexture = 0,
  kVireoDesktopGpuSurfaceTexture = 1,
};

// An externally drawn texture, filled by the caller after zeroing it.
// Layout (40 bytes):
//   0  4  kind: 0 pixel buffer, 1 GPU surface
//   4  4  zero
//   pixel buffer:  8  8  callback;  16  8  user data;  24..39 zero
//   GPU surface:   8  8  record size of the GPU part = 32
//                 16  4  surface type;  20  4  zero
//                 24  8  callback;  32  8  user data
typedef struct {
  int32_t kind;
  int32_t reserved_zero;
  union {
    struct {
      VireoDesktopPixelBufferCallback callback;
      void* user_data;
      uint64_t reserved_zero[2];
    } pixel_buffer;
    struct {
      size_t struct_size;
      int32_t surface_type;
      int32_t reserved_zero;
      VireoDesktopGpuSurfaceCallback callback;
      void* user_data;
    } gpu_surface;
  };
} VireoDesktopTextureInfo;

// ---------------------------------------------------------------------------
// Callback types.

// A message arrived on a channel. `message` is valid only during the call.
typedef void (*VireoDesktopMessageCallback)(
    VireoDesktopMessengerRef messenger,
    const VireoDesktopMessengerMessage* message, void* user_data);

// The script side answered a message sent with VireoDesktopMessengerSend-
// WithReply. `reply` is valid only during the call (may be null, size 0).
typedef void (*VireoDesktopBinaryReply)(const uint8_t* reply,
                                        size_t reply_size, void* user_data);

typedef void (*VireoDesktopPluginRegistrarDestroyedCallback)(
    VireoDesktopPluginRegistrarRef registrar);

typedef void (*VireoDesktopVoidCallback)(void* user_data);

// A top-level window-procedure delegate: offered each message the host's
// window procedure gives the view controller. Returns true when it handled
// the message, with the window procedure's answer in *result; false passes
// the message on. Must not throw.
typedef bool (*VireoDesktopWindowProcDelegate)(HWND hwnd, UINT message,
                                               WPARAM wparam, LPARAM lparam,
                                               void* user_data,
                                               LRESULT* result);

// ---------------------------------------------------------------------------
// Engine.

// Creates an engine for the project in `properties`. Returns null on failure.
VireoDesktopEngineRef VireoDesktopEngineCreate(
    const VireoDesktopEngineProperties* properties);
// Shuts the engine down and frees it (its registrars first, each through its
// destruction handler). Returns true on success.
bool VireoDesktopEngineDestroy(VireoDesktopEngineRef engine);
// The engine's messenger; borrowed, lives as long as the engine (or longer
// while referenced through VireoDesktopMessengerAddRef).
VireoDesktopMessengerRef VireoDesktopEngineGetMessenger(
    VireoDesktopEngineRef engine);
// The registrar for `plugin_name` (UTF-8); the same handle for the same name.
VireoDesktopPluginRegistrarRef VireoDesktopEngineGetPluginRegistrar(
    VireoDesktopEngineRef engine, const char* plugin_name);
void VireoDesktopEngineReloadSystemFonts(VireoDesktopEngineRef engine);
// Calls `callback(user_data)` once after the next frame.
void VireoDesktopEngineSetNextFrameCallback(VireoDesktopEngineRef engine,
                                            VireoDesktopVoidCallback callback,
                                            void* user_data);

// ---------------------------------------------------------------------------
// View controller and view.

// Puts `engine` behind a view of the given size in physical pixels and takes
// the engine over. Returns null on failure.
VireoDesktopViewControllerRef VireoDesktopViewControllerCreate(
    int width, int height, VireoDesktopEngineRef engine);
// Destroys the controller, its view and the engine it took over.
void VireoDesktopViewControllerDestroy(VireoDesktopViewControllerRef controller);
VireoDesktopViewRef VireoDesktopViewControllerGetView(
    VireoDesktopViewControllerRef controller);
void VireoDesktopViewControllerForceRedraw(
    VireoDesktopViewControllerRef controller);
// Offers a top-level window message to the engine. Returns true when the
// engine handled it; the window procedure then returns *result.
bool VireoDesktopViewControllerHandleTopLevelWindowProc(
    VireoDesktopViewControllerRef controller, HWND hwnd, UINT message,
    WPARAM wparam, LPARAM lparam, LRESULT* result);
// The view's child window.
HWND VireoDesktopViewGetHWND(VireoDesktopViewRef view);

// ---------------------------------------------------------------------------
// Messenger.

// Sends `message` on `channel` (UTF-8) without expecting an answer. Returns
// whether the engine accepted it.
bool VireoDesktopMessengerSend(VireoDesktopMessengerRef messenger,
                               const char* channel, const uint8_t* message,
                               size_t message_size);
// Sends with an answer: on true, `reply(bytes, size, user_data)` runs exactly
// once later; on false it never runs.
bool VireoDesktopMessengerSendWithReply(VireoDesktopMessengerRef messenger,
                                        const char* channel,
                                        const uint8_t* message,
                                        size_t message_size,
                                        VireoDesktopBinaryReply reply,
                                        void* user_data);
// Replaces the channel's callback; a null callback clears it.
void VireoDesktopMessengerSetCallback(VireoDesktopMessengerRef messenger,
                                      const char* channel,
                                      VireoDesktopMessageCallback callback,
                                      void* user_data);
// Answers one incoming message and consumes `handle`.
void VireoDesktopMessengerSendResponse(
    VireoDesktopMessengerRef messenger,
    const VireoDesktopMessageResponseHandle* handle, const uint8_t* data,
    size_t data_length);
// Keeps the messenger's memory alive until the matching Release; returns
// its argument.
VireoDesktopMessengerRef VireoDesktopMessengerAddRef(
    VireoDesktopMessengerRef messenger);
void VireoDesktopMessengerRelease(VireoDesktopMessengerRef messenger);
// Takes the messenger lock; returns the value to pass to Unlock.
VireoDesktopMessengerRef VireoDesktopMessengerLock(
    VireoDesktopMessengerRef messenger);
void VireoDesktopMessengerUnlock(VireoDesktopMessengerRef messenger);
// False once the engine behind the messenger is gone.
bool VireoDesktopMessengerIsAvailable(VireoDesktopMessengerRef messenger);

// ---------------------------------------------------------------------------
// Plugin registrar.

VireoDesktopMessengerRef VireoDesktopPluginRegistrarGetMessenger(
    VireoDesktopPluginRegistrarRef registrar);
VireoDesktopTextureRegistrarRef VireoDesktopRegistrarGetTextureRegistrar(
    VireoDesktopPluginRegistrarRef registrar);
// The view the registrar's engine is shown in; null without a view.
VireoDesktopViewRef VireoDesktopPluginRegistrarGetView(
    VireoDesktopPluginRegistrarRef registrar);
// `callback(registrar)` runs when the engine destroys the registrar.
void VireoDesktopPluginRegistrarSetDestructionHandler(
    VireoDesktopPluginRegistrarRef registrar,
    VireoDesktopPluginRegistrarDestroyedCallback callback);
// Adds `delegate(..., user_data)` to the engine's top-level window-procedure
// delegates. VireoDesktopViewControllerHandleTopLevelWindowProc asks them,
// in the order they were added, before anything else; the first that
// handles a message ends it. Adding a delegate the registrar already added
// replaces its user data and keeps its place. The engine drops a
// registrar's delegates when it destroys the registrar. Window thread.
void VireoDesktopPluginRegistrarRegisterTopLevelWindowProcDelegate(
    VireoDesktopPluginRegistrarRef registrar,
    VireoDesktopWindowProcDelegate delegate, void* user_data);
// Removes the delegate the registrar added; nothing when there is none.
// A removed delegate is not called again, also not for a message being
// offered right now. Window thread.
void VireoDesktopPluginRegistrarUnregisterTopLevelWindowProcDelegate(
    VireoDesktopPluginRegistrarRef registrar,
    VireoDesktopWindowProcDelegate delegate);

// ---------------------------------------------------------------------------
// Texture registrar.

// Returns the new texture's id, or -1 on failure.
int64_t VireoDesktopTextureRegistrarRegisterExternalTexture(
    VireoDesktopTextureRegistrarRef texture_registrar,
    const VireoDesktopTextureInfo* info);
// `callback(user_data)`, when not null, runs once when the engine is done.
void VireoDesktopTextureRegistrarUnregisterExternalTexture(
    VireoDesktopTextureRegistrarRef texture_registrar, int64_t texture_id,
    VireoDesktopVoidCallback callback, void* user_data);
bool VireoDesktopTextureRegistrarMarkExternalTextureFrameAvailable(
    VireoDesktopTextureRegistrarRef texture_registrar, int64_t texture_id);

// ---------------------------------------------------------------------------
// Other.

// The monitor's DPI; 96 means 100 %.
UINT VireoDesktopGetDpiForMonitor(HMONITOR monitor);
// Re-attaches the engine's output to the process's standard streams after
// they were redirected.
void VireoDesktopResyncOutputStreams(void);

#ifdef __cplusplus
}  // extern "C"

static_assert(sizeof(void*) == 8, "the engine interface is 64-bit only");
static_assert(sizeof(VireoDesktopEngineProperties) == 56);
static_assert(offsetof(VireoDesktopEngineProperties, entrypoint) == 24);
static_assert(offsetof(VireoDesktopEngineProperties, entrypoint_argc) == 32);
static_assert(offsetof(VireoDesktopEngineProperties, entrypoint_argv) == 40);
static_assert(offsetof(VireoDesktopEngineProperties, setting_0) == 48);
static_assert(offsetof(VireoDesktopEngineProperties, setting_1) == 52);
static_assert(sizeof(VireoDesktopMessengerMessage) == 40);
static_assert(offsetof(VireoDesktopMessengerMessage, message) == 16);
static_assert(offsetof(VireoDesktopMessengerMessage, message_size) == 24);
static_assert(offsetof(VireoDesktopMessengerMessage, response_handle) == 32);
static_assert(sizeof(VireoDesktopTextureInfo) == 40);
static_assert(offsetof(VireoDesktopTextureInfo, pixel_buffer.callback) == 8);
static_assert(offsetof(VireoDesktopTextureInfo, pixel_buffer.user_data) == 16);
static_assert(offsetof(VireoDesktopTextureInfo, gpu_surface.struct_size) == 8);
static_assert(offsetof(VireoDesktopTextureInfo, gpu_surface.surface_type) ==
              16);
static_assert(offsetof(VireoDesktopTextureInfo, gpu_surface.callback) == 24);
static_assert(offsetof(VireoDesktopTextureInfo, gpu_surface.user_data) == 32);
#endif
