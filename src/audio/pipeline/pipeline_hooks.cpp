/*
 * Each hook copies the service pointer into a local before calling through it, so a service that
 * is not yet set makes the call a no-op.
 */
#include "audio/pipeline/pipeline_hooks.h"

#include "audio/audio_interfaces.h"
#include "audio/pipeline/recording_pipeline.h"

namespace velkin::audio {

void flush_active_session(CoreServices& services) {
    if (auto pipeline = services.pipeline) pipeline->flush_active_session();
}

void stop_all_capture(CoreServices& services) {
    if (auto capture = services.capture) capture->stop_all_capture();
}

}  // namespace velkin::audio
