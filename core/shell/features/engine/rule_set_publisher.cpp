/*
 * Sends the rule set to the service under the session held by the link and reports the outcome
 * through one callback: std::nullopt on success, a message on failure.
 */
#include "core/shell/features/engine/rule_set_publisher.hpp"

#include <string>
#include <utility>

#include "core/shell/app/service_link.hpp"

namespace kavro::shell::app {
namespace {

class ServicePublisher final : public engine::RuleSetPublisher {
 public:
  explicit ServicePublisher(ServiceLink& link) : link_(link) {}

  [[nodiscard]] bool hasSession() const override { return link_.session() != nullptr; }

  void saveActionRules(const engine::ActionsConfig& config, Done done) override {
    const service::ServerSession* session = link_.session();
    // With no session, `done` runs before this method returns, so the caller must be ready to be
    // called back inside its own call.
    if (session == nullptr) {
      done(std::string("Not signed in."));
      return;
    }
    link_.client().saveFeatureConfig(link_.serviceOrigin(), *session, "actions.rules", config,
                                     [done = std::move(done)](service::ServiceResult<Json> result) {
                                       // The handler owns `done` and captures neither the
                                       // publisher nor the link, so it needs neither to be alive.
                                       if (result.ok()) {
                                         done(std::nullopt);
                                       } else {
                                         done(result.error->message);
                                       }
                                     });
  }

 private:
  ServiceLink& link_;
};

}  // namespace

std::shared_ptr<engine::RuleSetPublisher> makeRuleSetPublisher(ServiceLink& link) {
  return std::make_shared<ServicePublisher>(link);
}

}  // namespace kavro::shell::app
