#include "desktop/PulseDeviceList.h"

#include <QMetaObject>

#include <pulse/pulseaudio.h>

#include "desktop/PulseCommon.h"

PulseDeviceList::PulseDeviceList(int queryMs) : m_queryMs(queryMs) { }

PulseDeviceList::~PulseDeviceList() { Close(); }

void PulseDeviceList::Query(Done done)
{
    Close();
    m_done = std::move(done);
    m_answer = {};
    m_finished = false;
    m_loop = pa_threaded_mainloop_new();
    if (!m_loop) {
        QMetaObject::invokeMethod(
            this, [this] { Deliver(); }, Qt::QueuedConnection);
        return;
    }
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_loop);
    pa_threaded_mainloop_lock(m_loop);
    m_timeout = pulse::After(
        api, m_queryMs,
        [](pa_mainloop_api* loopApi, pa_time_event* e, const timeval*, void* data) {
            auto* self = static_cast<PulseDeviceList*>(data);
            loopApi->time_free(e);
            self->m_timeout = nullptr;
            self->Finish(false);
        },
        this);
    m_context = pulse::NewContext(api);
    if (m_context) {
        pa_context_set_state_callback(m_context, &PulseDeviceList::OnContextState, this);
        if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            Finish(false);
    } else {
        Finish(false);
    }
    pa_threaded_mainloop_unlock(m_loop);
    pa_threaded_mainloop_start(m_loop);
}

void PulseDeviceList::OnContextState(pa_context* c, void* data)
{
    auto* self = static_cast<PulseDeviceList*>(data);
    switch (pa_context_get_state(c)) {
    case PA_CONTEXT_READY: {
        pa_operation* op = pa_context_get_source_info_list(
            c,
            [](pa_context* context, const pa_source_info* source, int sourcesEnd, void* userdata) {
                auto* list = static_cast<PulseDeviceList*>(userdata);
                if (!sourcesEnd) {
                    if (source && source->monitor_of_sink == PA_INVALID_INDEX)
                        list->m_answer.inputs.push_back(
                            {QString::fromUtf8(source->name), QString::fromUtf8(source->description)});
                    return;
                }
                pa_operation* next = pa_context_get_sink_info_list(
                    context,
                    [](pa_context*, const pa_sink_info* sink, int sinksEnd, void* sinkData) {
                        auto* answered = static_cast<PulseDeviceList*>(sinkData);
                        if (!sinksEnd) {
                            if (sink)
                                answered->m_answer.outputs.push_back(
                                    {QString::fromUtf8(sink->name), QString::fromUtf8(sink->description)});
                            return;
                        }
                        answered->Finish(sinksEnd > 0);
                    },
                    list);
                if (next)
                    pa_operation_unref(next);
                else
                    list->Finish(false);
            },
            self);
        if (op)
            pa_operation_unref(op);
        else
            self->Finish(false);
        break;
    }
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        self->Finish(false);
        break;
    default:
        break;
    }
}

void PulseDeviceList::Finish(bool reachable)
{
    if (m_finished)
        return;
    m_finished = true;
    m_answer.reachable = reachable;
    QMetaObject::invokeMethod(
        this, [this] { Deliver(); }, Qt::QueuedConnection);
}

void PulseDeviceList::Deliver()
{
    PulseDeviceAnswer answer;
    if (m_loop) {
        pa_threaded_mainloop_lock(m_loop);
        answer = m_answer;
        pa_threaded_mainloop_unlock(m_loop);
    }
    Close();
    Done done = std::move(m_done);
    m_done = nullptr;
    if (done)
        done(answer);
}

void PulseDeviceList::Close()
{
    if (!m_loop)
        return;
    pa_threaded_mainloop_lock(m_loop);
    m_finished = true;
    if (m_timeout) {
        pa_threaded_mainloop_get_api(m_loop)->time_free(m_timeout);
        m_timeout = nullptr;
    }
    if (m_context) {
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }
    pa_threaded_mainloop_unlock(m_loop);
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
    m_loop = nullptr;
}
