/*
 * Answers `close` by releasing the pending update whose id the page sends as `rid`; a payload
 * without a non-negative whole number there is rejected, and other commands are left unhandled.
 */
#include "platform/plugins/resources.hpp"

#include "platform/plugins/updater.hpp"

namespace trovik::platform {
namespace {

class Resources : public Plugin {
 public:
  std::string name() const override { return "resources"; }
  bool handle(App& app, const std::string& command, InvokeCall& call) override {
    if (command != "close") return false;
    auto rid = call.payload.is_object() ? call.payload.find("rid") : call.payload.end();
    if (!call.payload.is_object() || rid == call.payload.end() || !rid->is_number_unsigned()) {
      call.responder->reject("missing resource id `rid`");
      return true;
    }
    release_update(app, rid->get<std::uint32_t>());
    // Resolves with null whenever `rid` has the right type.
    call.responder->resolve(nullptr);
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> resources_plugin() { return std::make_unique<Resources>(); }

}  // namespace trovik::platform
