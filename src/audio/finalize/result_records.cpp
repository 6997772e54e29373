/*
 * Turns the finalisation and compression results into JSON objects, with keys inserted in a fixed
 * order. The Ogg record starts from the WAV record's keys and appends its own two after them.
 */
#include "audio/finalize/result_records.h"

namespace velkin::finalize {

Json write_finalize_wav_result(const FinalizeWavResult& r) {
    Json j = Json::object();
    j["path"] = r.path;
    j["size"] = r.size;
    j["durationMs"] = r.durationMs;
    j["channels"] = r.channels;
    j["inputChunks"] = r.inputChunks;
    j["outputChunks"] = r.outputChunks;
    return j;
}

Json write_finalize_ogg_result(const FinalizeOggResult& r) {
    Json j = write_finalize_wav_result(r);
    j["mimeType"] = r.mimeType;
    j["opusFallback"] = r.opusFallback;
    return j;
}

Json write_compression_result(const CompressionResult& r) {
    Json j = Json::object();
    j["path"] = r.path;
    j["size"] = r.size;
    j["originalSize"] = r.originalSize;
    j["compressionRatio"] = r.compressionRatio;
    return j;
}

}  // namespace velkin::finalize
