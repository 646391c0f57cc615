#pragma once

#include <memory>

#include "core/engine/rules_controller.hpp"

namespace kavro::shell::app {

class ServiceLink;

// Saves a rule set to the service as the feature "actions.rules" with the signed-in session.
// `link` must outlive the publisher's calls; the rules controller drops it before the link goes.
std::shared_ptr<engine::RuleSetPublisher> makeRuleSetPublisher(ServiceLink& link);

}  // namespace kavro::shell::app
