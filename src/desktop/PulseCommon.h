#pragma once
// What Kestrel's sound-server clients (the desktop-call source, the call watcher and the device
// list) share: a context named as Kestrel, a timer on the server's main loop, and telling Kestrel's
// own streams from other programs'. Call them on the threaded main loop (or with its lock held).
#include <pulse/pulseaudio.h>

namespace pulse {

// A new context on api whose application name is Kestrel's; null when libpulse cannot make one.
pa_context* NewContext(pa_mainloop_api* api);
// A one-shot timer ms from now; the callback frees it with api->time_free.
pa_time_event* After(pa_mainloop_api* api, int ms, pa_time_event_cb_t callback, void* data);
// Whether a stream's properties name this process as its owner.
bool IsThisProcess(const pa_proplist* props);

} // namespace pulse
