#include "audio/finalize/result_records.h"

namespace velkin::finalize {

namespace {

// The fields both finalisation records share, in their serialisation order.
template <class Record>
Json merged_file_fields(const Record& r) {
    Json j = Json::object();
    j["path"] = r.path;
    j["size"] = r.size;
    j["durationMs"] = r.durationMs;
    j["channels"] = r.channels;
    j["inputChunks"] = r.inputChunks;
    j["outputChunks"] = r.outputChunks;
    return j;
}

}  // namespace

Json write_finalize_wav_result(const FinalizeWavResult& r) { return merged_file_fields(r); }

Json write_finalize_ogg_result(const FinalizeOggResult& r) {
    Json j = merged_file_fields(r);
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
