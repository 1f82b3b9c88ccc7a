#include "kaggle_model/model_presets.hpp"

namespace trovik::kaggle_model {
namespace {

// Refusal-removed community GGUF builds of one open-weights family, from one
// publisher: a dense 27B model, and a 35B mixture of experts (about 3B
// active) whose files are named by their quantisation, not by a tag.
constexpr ModelPreset kPresets[] = {
    {"quality", "hf.co/huihui-ai/Huihui-Qwen3.5-27B-abliterated-GGUF", "UD-Q5_K_XL", "UD-IQ3_S", "", ""},
    {"fast", "hf.co/huihui-ai/Huihui-Qwen3.5-35B-A3B-abliterated-GGUF", "Q4_K", "Q2_K",
     "Huihui-Qwen3.5-35B-A3B-abliterated.Q4_K.gguf", "Huihui-Qwen3.5-35B-A3B-abliterated.Q2_K.gguf"},
};

}  // namespace

std::span<const ModelPreset> model_presets() { return kPresets; }

const ModelPreset& find_model_preset(std::string_view name) {
  for (const auto& p : kPresets)
    if (p.name == name) return p;
  return kPresets[0];
}

}  // namespace trovik::kaggle_model
