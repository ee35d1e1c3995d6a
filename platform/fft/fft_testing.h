// Test hooks of the FFT layer; product code never calls these.
#pragma once

namespace brevant {

// Makes the planning of `order` fail in a later first call of init_fft
// (0 = no fault).
void fail_fft_order_for_tests(int order);

// How many times init_fft has run its planning in this process.
int fft_planning_runs_for_tests();

// The orders planned so far, bit `order` for each.
int fft_orders_planned_for_tests();

// Whether init_fft took in the stored wisdom (this FFTW's version).
bool fft_wisdom_imported();

// The widest vectors, in floats, the FFT layer's own passes may use (16
// for all the processor has; 4 for the plain SSE ones).  Call after
// init_fft; not thread-safe.
void limit_fft_vector_floats_for_tests(int floats);

// Lends out every scratch buffer (true) or returns them (false), so that
// inverses without work run the fallback plans.  Not thread-safe.
void hold_fft_scratch_for_tests(bool hold);

}  // namespace brevant
