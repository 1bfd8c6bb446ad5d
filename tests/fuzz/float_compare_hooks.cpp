// g++ traces floating-point comparisons too; the libFuzzer runtime has no hooks
// for them, so they are left without effect here.
extern "C" {
void __sanitizer_cov_trace_cmpf(float, float) {}
void __sanitizer_cov_trace_cmpd(double, double) {}
}
