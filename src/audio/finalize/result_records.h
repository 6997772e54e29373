// The JSON records the finalisation and compression commands answer, keys in their fixed order.
#pragma once

#include "audio/finalize/finalize_ogg.h"
#include "audio/finalize/opus_compressor.h"
#include "audio/finalize/session_merge.h"
#include "common/json.h"

namespace velkin::finalize {

Json write_finalize_wav_result(const FinalizeWavResult& r);
Json write_finalize_ogg_result(const FinalizeOggResult& r);
Json write_compression_result(const CompressionResult& r);

}  // namespace velkin::finalize
