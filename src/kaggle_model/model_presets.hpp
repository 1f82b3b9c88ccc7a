#pragma once
// The two built-in models the user can run on the notebook service.
#include <span>
#include <string_view>

namespace trovik::kaggle_model {

struct ModelPreset {
  std::string_view name;
  std::string_view model;      // the hub repository as the model server pulls it
  std::string_view tag_2gpu;   // 28 GB of GPU memory or more
  std::string_view tag_1gpu;   // one 16 GB GPU
  std::string_view file_2gpu;  // an exact GGUF file used instead of the tag; may be empty
  std::string_view file_1gpu;
};

std::span<const ModelPreset> model_presets();
// The row of that exact name, else the first ("quality").
const ModelPreset& find_model_preset(std::string_view name);

}  // namespace trovik::kaggle_model
