// What this build holds of the downloads: a distribution that ships the engine and the program's updates
// itself builds without them; the commands stay, answering why they do nothing.
#pragma once

#include "build_settings.hpp"
#include "core/json.hpp"
#include "error_texts.hpp"

namespace tarvel::core {

struct BuildFeatures {
  bool engine_download = build::kEngineDownload;
  bool self_update = build::kSelfUpdate;
};

inline constexpr const char* kSelfUpdateLeftOutMessage = errors::kSelfUpdateLeftOut;

// {"engine_download", "self_update"}
inline Json build_features_to_json(const BuildFeatures& features) {
  return Json{{"engine_download", features.engine_download}, {"self_update", features.self_update}};
}

}  // namespace tarvel::core
