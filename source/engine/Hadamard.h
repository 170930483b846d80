#pragma once

namespace tovalen
{

// The orthonormal 8-point Hadamard mix of the diffusers, over n frames of
// eight channels: out[k][t] = sqrt(1/8) x sum over j of s(j, k) x in[j][t],
// with the Sylvester sign s(j, k) = -1 when j AND k has an odd number of bits.
// in and out must not overlap.

// The fast path: scaled inputs through a fast Walsh-Hadamard transform (24
// additions instead of 64 multiply-adds), eight frames to a vector where the
// processor has AVX (chosen at run time), else four with SSE2.
void hadamard8 (const float* const* in, float* const* out, int n);

// The two vector paths on their own, each the same operations lane by lane,
// so they give the same bits. hadamard8Avx does nothing and returns false
// where the build or the processor has no AVX.
void hadamard8Sse2 (const float* const* in, float* const* out, int n);
bool hadamard8Avx (const float* const* in, float* const* out, int n);

// The reference the fast path is held to: the matrix product, one frame and
// one output at a time, summed in channel order.
void hadamard8Plain (const float* const* in, float* const* out, int n);

// sqrt(1/8): makes the Sylvester matrix orthonormal, so a mix neither gains
// nor loses energy.
inline constexpr float hadamardNorm = 0.35355339f;

} // namespace tovalen
