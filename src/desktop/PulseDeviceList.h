#pragma once
// One look at the sound server's devices for the options: the microphones (sources that are no
// monitor) and the outputs (sinks), each with its name and description. The question runs on a
// threaded mainloop of its own; the answer arrives on the thread that asked (the user-interface
// thread) through the done callback, also when there is no server (reachable false) or it does
// not answer within the query time.
#include <QObject>
#include <QString>
#include <QVector>

#include <functional>

#include "desktop/DesktopConstants.h"

struct pa_threaded_mainloop;
struct pa_context;
struct pa_time_event;

struct PulseDevice {
    QString name;
    QString description;
};

struct PulseDeviceAnswer {
    bool reachable = false;
    QVector<PulseDevice> inputs;
    QVector<PulseDevice> outputs;
};

class PulseDeviceList : public QObject {
public:
    using Done = std::function<void(const PulseDeviceAnswer&)>;

    explicit PulseDeviceList(int queryMs = kDesktopQueryMs);
    ~PulseDeviceList() override;

    // Asks the server; done runs once, later, on this object's thread.
    void Query(Done done);
    bool IsAsking() const { return m_loop != nullptr; }

private:
    void Finish(bool reachable); // mainloop thread
    void Deliver();              // this object's thread
    void Close();

    static void OnContextState(pa_context* c, void* self);

    const int m_queryMs;
    Done m_done;
    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    pa_time_event* m_timeout = nullptr;
    bool m_finished = false;    // mainloop lock
    PulseDeviceAnswer m_answer; // mainloop lock until finished
};
