// Every message box and picker of the program goes through one service.
//
// Windows install the Qt implementation; tests install a scripted one and
// assert the exact texts; programs without windows keep the default, which
// answers every message with its default button and cancels every picker.
// Texts are UTF-8; two-line messages are joined with CR LF.
#pragma once

#include <optional>
#include <string>

namespace services {

enum class MessageIcon { None, Information, Question, Exclamation, Critical };
enum class MessageButtons { Ok, YesNo };
enum class MessageAnswer { Ok, Yes, No };

struct MessageRequest {
  std::string text;
  std::string title;
  MessageIcon icon = MessageIcon::Information;
  MessageButtons buttons = MessageButtons::Ok;
  MessageAnswer defaultAnswer = MessageAnswer::Ok;
};

class DialogService {
 public:
  virtual ~DialogService() = default;
  virtual MessageAnswer ShowMessage(const MessageRequest& request) = 0;
  // The chosen folder; an empty text for an item without a file-system path;
  // nothing when cancelled.
  virtual std::optional<std::string> ChooseFolder(const std::string& title) = 0;
  // The chosen file; nothing when cancelled. `filter` is written with "|"
  // between parts: description|pattern[|description|pattern...].
  virtual std::optional<std::string> ChooseFile(const std::string& title, const std::string& filter) = 0;
};

// The service in use. Never null.
DialogService& Dialogs();

// Installs `service` (not owned; it must outlive its use). nullptr restores
// the default.
void SetDialogs(DialogService* service);

// A question with Yes and No, the question icon and the title "Confirmation".
// Returns true for Yes. `yesIsDefault` follows the program's rule: questions
// that start what the user asked for preselect Yes, those that interrupt or
// destroy something preselect No.
bool AskYesNo(const std::string& text, bool yesIsDefault);

// A notice with OK. Results and warnings use the title "Information".
void Notify(const std::string& text, const std::string& title = "Information",
            MessageIcon icon = MessageIcon::Information);

}  // namespace services
