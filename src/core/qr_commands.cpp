// The page's command for a URL's QR code image.
#include "core/commands.hpp"
#include "core/qr_image.hpp"

namespace tarvel::core {

void register_qr_commands(CommandRegistry& registry) {
  // "data" names the single string argument that the handler receives.
  registry.add<std::string>("generate_qr", CommandKind::asynchronous, {"data"},
                            [](CommandContext&, const std::string& data) -> CommandResult {
                              const auto response = generate_qr(data);
                              // A text of more than 7089 bytes, for example, leaves here as "data
                              // too long", before the response is dereferenced.
                              if (!response) return std::unexpected(response.error());
                              return qr_code_response_to_json(*response);
                            });
}

}  // namespace tarvel::core
