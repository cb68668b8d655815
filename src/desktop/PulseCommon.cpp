#include "desktop/PulseCommon.h"

#include <unistd.h>

#include <cstdlib>

#include "desktop/DesktopConstants.h"

namespace pulse {

pa_context* NewContext(pa_mainloop_api* api)
{
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, kDesktopClientName);
    pa_context* context = pa_context_new_with_proplist(api, kDesktopClientName, props);
    pa_proplist_free(props);
    return context;
}

pa_time_event* After(pa_mainloop_api* api, int ms, pa_time_event_cb_t callback, void* data)
{
    timeval when{};
    pa_gettimeofday(&when);
    pa_timeval_add(&when, static_cast<pa_usec_t>(ms) * PA_USEC_PER_MSEC);
    return api->time_new(api, &when, callback, data);
}

bool IsThisProcess(const pa_proplist* props)
{
    const char* pid = pa_proplist_gets(props, PA_PROP_APPLICATION_PROCESS_ID);
    return pid && std::strtol(pid, nullptr, 10) == static_cast<long>(getpid());
}

} // namespace pulse
