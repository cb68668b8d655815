#include "desktop/DesktopCallWatcher.h"

#include <QMetaObject>
#include <QPointer>

#include <pulse/pulseaudio.h>

#include <map>
#include <set>

#include "desktop/PulseCommon.h"

namespace {

// One look at the server: first which sources are monitors, then the capture streams.
struct Survey {
    DesktopCallWatcher* watcher;
    std::set<std::uint32_t> monitors;
    std::map<std::uint32_t, QString> sources; // index -> name
    DesktopPrograms programs;
};

bool SamePrograms(const DesktopPrograms& a, const DesktopPrograms& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].name != b[i].name || a[i].binary != b[i].binary || a[i].source != b[i].source)
            return false;
    return true;
}

} // namespace

DesktopCallWatcher::DesktopCallWatcher(WatcherHooks hooks, WatcherTimings timings)
    : m_hooks(std::move(hooks)),
      m_timings(timings)
{
    m_endTimer.setSingleShot(true);
    connect(&m_endTimer, &QTimer::timeout, this, [this] {
        if (!m_recording)
            return;
        m_recording = false;
        if (m_hooks.callEnded)
            m_hooks.callEnded();
    });
}

DesktopCallWatcher::~DesktopCallWatcher() { Stop(); }

bool DesktopCallWatcher::Start()
{
    if (m_loop)
        return true;
    m_loop = pa_threaded_mainloop_new();
    if (!m_loop)
        return false;
    m_stopping = false;
    pa_threaded_mainloop_lock(m_loop);
    Connect();
    pa_threaded_mainloop_unlock(m_loop);
    if (pa_threaded_mainloop_start(m_loop) < 0) {
        Stop();
        return false;
    }
    return true;
}

void DesktopCallWatcher::Stop()
{
    if (!m_loop)
        return;
    pa_threaded_mainloop_lock(m_loop);
    m_stopping = true;
    if (m_reconnect) {
        pa_threaded_mainloop_get_api(m_loop)->time_free(m_reconnect);
        m_reconnect = nullptr;
    }
    if (m_context) {
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }
    m_connected = false;
    pa_threaded_mainloop_unlock(m_loop);
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
    m_loop = nullptr;
    m_endTimer.stop();
}

void DesktopCallWatcher::Connect()
{
    m_context = pulse::NewContext(pa_threaded_mainloop_get_api(m_loop));
    if (!m_context) {
        ScheduleConnect();
        return;
    }
    pa_context_set_state_callback(m_context, &DesktopCallWatcher::OnContextState, this);
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 && m_context) {
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_unref(m_context);
        m_context = nullptr;
        ScheduleConnect();
    }
}

void DesktopCallWatcher::ScheduleConnect()
{
    if (m_stopping || m_reconnect)
        return;
    m_reconnect = pulse::After(
        pa_threaded_mainloop_get_api(m_loop), m_timings.reconnectMs,
        [](pa_mainloop_api* api, pa_time_event* e, const timeval*, void* data) {
            auto* self = static_cast<DesktopCallWatcher*>(data);
            api->time_free(e);
            self->m_reconnect = nullptr;
            if (!self->m_stopping && !self->m_context)
                self->Connect();
        },
        this);
}

void DesktopCallWatcher::OnContextState(pa_context* c, void* data)
{
    auto* self = static_cast<DesktopCallWatcher*>(data);
    switch (pa_context_get_state(c)) {
    case PA_CONTEXT_READY:
        self->m_connected = true;
        pa_context_set_subscribe_callback(
            c,
            [](pa_context*, pa_subscription_event_type_t, std::uint32_t, void* watcher) {
                static_cast<DesktopCallWatcher*>(watcher)->Query();
            },
            self);
        pa_operation_unref(pa_context_subscribe(
            c, static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT | PA_SUBSCRIPTION_MASK_SOURCE),
            nullptr, nullptr));
        self->Query();
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        pa_context_set_state_callback(c, nullptr, nullptr);
        pa_context_set_subscribe_callback(c, nullptr, nullptr);
        pa_context_unref(c);
        self->m_context = nullptr;
        self->m_connected = false;
        // The programs went with the server.
        QMetaObject::invokeMethod(
            self, [self] { self->Found({}); }, Qt::QueuedConnection);
        self->ScheduleConnect();
        break;
    default:
        break;
    }
}

void DesktopCallWatcher::Query()
{
    if (!m_context)
        return;
    auto* survey = new Survey{this, {}, {}, {}};
    pa_operation* op = pa_context_get_source_info_list(
        m_context,
        [](pa_context* context, const pa_source_info* source, int sourcesEnd, void* userdata) {
            auto* pending = static_cast<Survey*>(userdata);
            if (!sourcesEnd) {
                if (!source)
                    return;
                if (source->monitor_of_sink != PA_INVALID_INDEX)
                    pending->monitors.insert(source->index);
                pending->sources[source->index] = QString::fromUtf8(source->name ? source->name : "");
                return;
            }
            if (sourcesEnd < 0) {
                delete pending;
                return;
            }
            pa_operation* next = pa_context_get_source_output_info_list(
                context,
                [](pa_context*, const pa_source_output_info* output, int outputsEnd, void* outputData) {
                    auto* found = static_cast<Survey*>(outputData);
                    if (!outputsEnd) {
                        // A stream not linked yet (PipeWire shows a new one so for a moment) is
                        // decided on its change event, once it is known what it records.
                        if (!output || output->source == PA_INVALID_INDEX || found->monitors.count(output->source) ||
                            pulse::IsThisProcess(output->proplist))
                            return;
                        const char* name = pa_proplist_gets(output->proplist, PA_PROP_APPLICATION_NAME);
                        const char* binary = pa_proplist_gets(output->proplist, PA_PROP_APPLICATION_PROCESS_BINARY);
                        DesktopProgram program{
                            QString::fromUtf8(name ? name : ""), QString::fromUtf8(binary ? binary : ""), {}};
                        if (program.name == QLatin1String(kDesktopClientName))
                            return;
                        const auto capturedFrom = found->sources.find(output->source);
                        if (capturedFrom != found->sources.end())
                            program.source = capturedFrom->second;
                        for (const DesktopProgram& seen : found->programs)
                            if (seen.name == program.name && seen.binary == program.binary)
                                return;
                        found->programs.push_back(program);
                        return;
                    }
                    if (outputsEnd > 0) {
                        DesktopCallWatcher* watcher = found->watcher;
                        const DesktopPrograms programs = found->programs;
                        QMetaObject::invokeMethod(
                            watcher, [watcher, programs] { watcher->Found(programs); }, Qt::QueuedConnection);
                    }
                    delete found;
                },
                pending);
            if (next)
                pa_operation_unref(next);
            else
                delete pending;
        },
        survey);
    if (op)
        pa_operation_unref(op);
    else
        delete survey;
}

void DesktopCallWatcher::Found(const DesktopPrograms& programs)
{
    const bool changed = !SamePrograms(programs, m_programs);
    m_programs = programs;
    if (!programs.empty()) {
        if (m_endTimer.isActive()) {
            m_endTimer.stop();
            if (m_recording && m_hooks.microphonesReopened)
                m_hooks.microphonesReopened();
        }
        if (!m_recording && m_hooks.callStarted) {
            // A program without a name is still a call; the controller names it.
            m_recording = m_hooks.callStarted(programs);
        } else if (m_recording && changed && m_hooks.programsChanged) {
            m_hooks.programsChanged(programs);
        }
    } else if (m_recording && !m_endTimer.isActive()) {
        m_endTimer.start(m_timings.endDelayMs);
        if (m_hooks.microphonesClosed)
            m_hooks.microphonesClosed();
    }
}
