#include "platform/sound/PulseOutput.h"

#include <pulse/pulseaudio.h>

#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace platform::sound {

struct PulseOutput::Impl {
    pa_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    MixFunction mix;
    QuietFunction quiet;
    int rate = 48000;
    std::atomic<bool> quit{false};
    std::thread thread;
    // Rest: set by the output's thread when it corks the stream. A wake, or the end, is a write
    // to `wakeFd`, which the loop watches. The loop's own wake-up is emptied each time the loop
    // prepares its next poll, so one that came while the thread was still handling the wake
    // before was lost and a corked stream slept on; a write to `wakeFd` stays until it is read.
    std::atomic<bool> resting{false};
    int wakeFd = -1;
    pa_io_event* wakeEvent = nullptr;
    // Output's thread: bytes of silence written since the last sound, and how many make the whole
    // queue silence (the server's target length and one request more).
    std::size_t silentBytes = 0;
    std::size_t restAfterBytes = 0;
    bool uncorkAfterWrite = false;
    pa_time_event* uncorkTimer = nullptr;

    ~Impl()
    {
        if (thread.joinable()) {
            quit.store(true, std::memory_order_release);
            signalWake();
            thread.join();
        }
        if (uncorkTimer) pa_mainloop_get_api(loop)->time_free(uncorkTimer);
        if (wakeEvent) pa_mainloop_get_api(loop)->io_free(wakeEvent);
        if (wakeFd >= 0) close(wakeFd);
        if (stream) {
            pa_stream_set_write_callback(stream, nullptr, nullptr);
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
        }
        if (context) {
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        if (loop) pa_mainloop_free(loop);
    }

    // Runs the loop once, waiting at most `ms` for something to happen.
    bool iterate(int ms)
    {
        if (pa_mainloop_prepare(loop, ms * 1000) < 0) return false;
        if (pa_mainloop_poll(loop) < 0) return false;
        return pa_mainloop_dispatch(loop) >= 0;
    }

    void signalWake() const
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = write(wakeFd, &one, sizeof one);  // a full counter is still a wake
    }

    // Output's thread. A caller's command or the end: the writes so far are taken, and a command
    // that makes something sound ends the rest.
    static void onWakeFd(pa_mainloop_api* /*api*/, pa_io_event* /*e*/, int fd, pa_io_event_flags_t /*events*/,
                         void* userdata)
    {
        auto* self = static_cast<Impl*>(userdata);
        std::uint64_t count;
        [[maybe_unused]] const ssize_t n = read(fd, &count, sizeof count);
        if (self->resting.load(std::memory_order_seq_cst) && !self->quiet()) self->resume();
    }

    static void done(pa_operation* op)
    {
        if (op) pa_operation_unref(op);
    }

    // Output's thread. Corks the stream once all it holds is silence, unless a command came in
    // meanwhile: `resting` is set before the mixer is asked, and a caller posts its command before
    // it reads `resting`, so either this thread sees the command or the caller wakes it.
    void rest()
    {
        resting.store(true, std::memory_order_seq_cst);
        if (!quiet()) {
            resting.store(false, std::memory_order_seq_cst);
            silentBytes = 0;
            return;
        }
        done(pa_stream_cork(stream, 1, nullptr, nullptr));
    }

    // Output's thread. Something sounds again: the silence queued before the rest is dropped, the
    // server asks for a whole buffer, and once that is written the stream runs.
    void resume()
    {
        resting.store(false, std::memory_order_seq_cst);
        silentBytes = 0;
        uncorkAfterWrite = true;
        done(pa_stream_flush(stream, &Impl::onFlushed, this));
    }

    // The server has dropped the queued silence; its request for a new buffer follows. Should
    // none come within a few milliseconds, the stream runs all the same.
    static void onFlushed(pa_stream* /*s*/, int /*success*/, void* userdata)
    {
        auto* self = static_cast<Impl*>(userdata);
        if (!self->uncorkAfterWrite) return;
        pa_mainloop_api* api = pa_mainloop_get_api(self->loop);
        timeval when{};
        pa_timeval_add(pa_gettimeofday(&when), 30 * PA_USEC_PER_MSEC);
        if (self->uncorkTimer)
            api->time_restart(self->uncorkTimer, &when);
        else
            self->uncorkTimer = api->time_new(api, &when, &Impl::onUncorkTimer, self);
    }

    static void onUncorkTimer(pa_mainloop_api* api, pa_time_event* e, const timeval* /*tv*/, void* userdata)
    {
        auto* self = static_cast<Impl*>(userdata);
        api->time_free(e);
        self->uncorkTimer = nullptr;
        self->uncork();
    }

    void uncork()
    {
        if (!uncorkAfterWrite) return;
        uncorkAfterWrite = false;
        done(pa_stream_cork(stream, 0, nullptr, nullptr));
    }

    // The server asks for nbytes: mix them straight into its buffer.
    static void onWrite(pa_stream* s, std::size_t nbytes, void* userdata)
    {
        auto* self = static_cast<Impl*>(userdata);
        constexpr std::size_t kFrameBytes = 2 * sizeof(float);
        // A request that arrives while corked (sent before the server took the cork) is served
        // like any other; a sound that starts meanwhile ends the rest first.
        if (self->resting.load(std::memory_order_seq_cst) && !self->quiet()) self->resume();
        while (nbytes >= kFrameBytes) {
            void* data = nullptr;
            std::size_t n = nbytes;
            if (pa_stream_begin_write(s, &data, &n) < 0 || !data) return;
            n = std::min(n, nbytes);
            n -= n % kFrameBytes;
            if (n == 0) {
                pa_stream_cancel_write(s);
                return;
            }
            self->mix(static_cast<float*>(data), n / kFrameBytes);
            if (pa_stream_write(s, data, n, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
            nbytes -= n;
            if (self->quiet) self->silentBytes = self->quiet() ? self->silentBytes + n : 0;
        }
        self->uncork();  // a resumed stream runs once its new buffer is written
        if (self->quiet && !self->resting.load(std::memory_order_relaxed) && self->silentBytes >= self->restAfterBytes)
            self->rest();
    }

    void run()
    {
        // The normal priority: three long periods queued ride out a busy machine without one,
        // and a real-time thread costs more at every wake-up.
        pthread_setname_np(pthread_self(), "ml-audio");
        while (!quit.load(std::memory_order_acquire))
            if (pa_mainloop_iterate(loop, 1, nullptr) < 0) break;
    }
};

PulseOutput::PulseOutput(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PulseOutput::~PulseOutput() = default;

int PulseOutput::rate() const { return impl_->rate; }

void PulseOutput::wake()
{
    if (!impl_->resting.load(std::memory_order_seq_cst)) return;
    impl_->signalWake();
}

bool PulseOutput::resting() const { return impl_->resting.load(std::memory_order_acquire); }

std::unique_ptr<PulseOutput> PulseOutput::open(int rate, int periodFrames, int periods, MixFunction mix,
                                               QuietFunction quiet)
{
    auto impl = std::make_unique<Impl>();
    impl->mix = std::move(mix);
    impl->quiet = std::move(quiet);
    impl->rate = rate > 0 ? rate : 48000;
    impl->loop = pa_mainloop_new();
    if (!impl->loop) return nullptr;
    impl->wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (impl->wakeFd < 0) return nullptr;
    pa_mainloop_api* api = pa_mainloop_get_api(impl->loop);
    impl->wakeEvent = api->io_new(api, impl->wakeFd, PA_IO_EVENT_INPUT, &Impl::onWakeFd, impl.get());
    if (!impl->wakeEvent) return nullptr;
    impl->context = pa_context_new(api, "Meadowlight");
    if (!impl->context) return nullptr;
    if (pa_context_connect(impl->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return nullptr;

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(1);
    for (;;) {
        const pa_context_state_t st = pa_context_get_state(impl->context);
        if (st == PA_CONTEXT_READY) break;
        if (!PA_CONTEXT_IS_GOOD(st) || Clock::now() > deadline || !impl->iterate(100)) return nullptr;
    }

    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_FLOAT32NE;
    spec.rate = static_cast<std::uint32_t>(impl->rate);
    spec.channels = 2;
    impl->stream = pa_stream_new(impl->context, "Meadowlight", &spec, nullptr);
    if (!impl->stream) return nullptr;
    pa_stream_set_write_callback(impl->stream, &Impl::onWrite, impl.get());
    const std::uint32_t periodBytes = static_cast<std::uint32_t>(std::clamp(periodFrames, 64, 32768)) * 8u;
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = periodBytes * static_cast<std::uint32_t>(std::clamp(periods, 2, 16));
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = periodBytes;
    attr.fragsize = static_cast<std::uint32_t>(-1);
    if (pa_stream_connect_playback(impl->stream, nullptr, &attr, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) < 0)
        return nullptr;
    for (;;) {
        const pa_stream_state_t st = pa_stream_get_state(impl->stream);
        if (st == PA_STREAM_READY) break;
        if (!PA_STREAM_IS_GOOD(st) || Clock::now() > deadline || !impl->iterate(100)) return nullptr;
    }
    const pa_buffer_attr* granted = pa_stream_get_buffer_attr(impl->stream);
    const std::size_t target = granted ? granted->tlength : attr.tlength;
    const std::size_t request = granted ? granted->minreq : attr.minreq;
    impl->restAfterBytes = target + request;
    // From here the loop belongs to the output's thread.
    Impl* raw = impl.get();
    impl->thread = std::thread([raw] { raw->run(); });
    return std::unique_ptr<PulseOutput>(new PulseOutput(std::move(impl)));
}

}  // namespace platform::sound
