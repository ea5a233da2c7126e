/*
 * Routes every message box and picker through one replaceable service. Dialogs returns the
 * installed service, or a built-in default that answers with the request's default button and
 * cancels every picker. AskYesNo and Notify fill in a MessageRequest and pass it there.
 */
#include "services/DialogService.h"

#include <atomic>

namespace services {
namespace {

class DefaultDialogs final : public DialogService {
 public:
  MessageAnswer ShowMessage(const MessageRequest& request) override { return request.defaultAnswer; }
  std::optional<std::string> ChooseFolder(const std::string&) override { return std::nullopt; }
  std::optional<std::string> ChooseFile(const std::string&, const std::string&) override { return std::nullopt; }
};

DefaultDialogs g_default;
// Atomic, so an install on one thread and a lookup on another do not race; null selects the
// default.
std::atomic<DialogService*> g_service{nullptr};

}  // namespace

DialogService& Dialogs() {
  DialogService* s = g_service.load();
  return s ? *s : g_default;
}

void SetDialogs(DialogService* service) { g_service.store(service); }

bool AskYesNo(const std::string& text, bool yesIsDefault) {
  MessageRequest r;
  r.text = text;
  r.title = "Confirmation";
  r.icon = MessageIcon::Question;
  r.buttons = MessageButtons::YesNo;
  r.defaultAnswer = yesIsDefault ? MessageAnswer::Yes : MessageAnswer::No;
  return Dialogs().ShowMessage(r) == MessageAnswer::Yes;
}

void Notify(const std::string& text, const std::string& title, MessageIcon icon) {
  MessageRequest r;
  r.text = text;
  r.title = title;
  r.icon = icon;
  Dialogs().ShowMessage(r);
}

}  // namespace services
