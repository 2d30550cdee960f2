/*
 * Wires a platform capture consumer to a session's shared statistics. The handler context, holding
 * the source flag and the stats, is shared by the TraceSession and the sink lambda, and each event
 * goes through count_present_event. Stopping halts the consumer before the session releases its
 * handler reference.
 */
#include "game/frame_capture.h"

namespace dz {

namespace {

void record(PresentHandlerContext& ctx, int64_t ts) {
    try {
        ctx.stats->with([&](FrameStats& s) { record_present(s, ts); });
    } catch (const PoisonedLock&) {
        // no statistics to add to any more
    }
}

}  // namespace

void count_present_event(PresentHandlerContext& ctx, const PresentEvent& ev) {
    switch (ev.kind) {
    case PresentKind::Present:
        if (ev.mode == PresentMode::Skip) return;
        ctx.source->store(kSourcePresent, std::memory_order_relaxed);
        record(ctx, ev.ts);
        return;
    case PresentKind::Damage:
        // Once the source is Present, later damage events are ignored and only presents are
        // recorded.
        if (ctx.source->load(std::memory_order_relaxed) == kSourcePresent) return;
        ctx.source->store(kSourceDamage, std::memory_order_relaxed);
        record(ctx, ev.ts);
        return;
    }
}

Result<TraceSession> start_trace_session(FrameCaptureProvider& provider, const CaptureTarget& target,
                                         SharedFrameStats stats, std::shared_ptr<PresentSource> source) {
    auto handler = std::make_shared<PresentHandlerContext>(PresentHandlerContext{std::move(source), std::move(stats)});
    // The sink holds the handler alive while the consumer runs.
    auto started = provider.start(target, [handler](const PresentEvent& ev) { count_present_event(*handler, ev); });
    if (!started) return Result<TraceSession>::fail(started.message());
    return TraceSession{std::move(started.value()), std::move(handler)};
}

void stop_trace_session(TraceSession& session) {
    // A session whose handler is already gone counts as stopped, so a second call does nothing.
    if (!session.handler) return;
    if (session.consumer) {
        session.consumer->stop();
        session.consumer.reset();
    }
    session.handler.reset();
}

}  // namespace dz
