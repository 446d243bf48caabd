#pragma once

// Which wide-vector forms this processor can run. Checked once while the module loads,
// so the audio thread never runs the CPU query itself.
//
// The AVX2 forms may compute across samples and use fused multiply-add, so they round
// differently from the plain per-sample form. The plain form stays the reference: an
// engine set to its reference form (CompressorEngine::setReferenceForm) never takes them.
bool cpuHasAvx2Fma() noexcept;
