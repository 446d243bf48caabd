// Placeholder: replaced by the engine.
namespace brax_dsp_placeholder { int unused = 0; }
