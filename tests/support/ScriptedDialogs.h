// A dialog service for tests: records every message and picker request and
// answers from scripted queues. An unscripted message gets its default
// answer; an unscripted picker is cancelled.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "services/DialogService.h"

namespace quelm::test {

class ScriptedDialogs final : public services::DialogService {
 public:
  ScriptedDialogs() { services::SetDialogs(this); }
  ~ScriptedDialogs() override { services::SetDialogs(nullptr); }

  services::MessageAnswer ShowMessage(const services::MessageRequest& request) override {
    messages.push_back(request);
    if (answers.empty()) return request.defaultAnswer;
    const services::MessageAnswer a = answers.front();
    answers.pop_front();
    return a;
  }
  std::optional<std::string> ChooseFolder(const std::string& title) override {
    pickerTitles.push_back(title);
    return Next();
  }
  std::optional<std::string> ChooseFile(const std::string& title, const std::string& filter) override {
    pickerTitles.push_back(title);
    pickerFilters.push_back(filter);
    return Next();
  }

  std::deque<services::MessageAnswer> answers;
  std::deque<std::optional<std::string>> picks;
  std::vector<services::MessageRequest> messages;
  std::vector<std::string> pickerTitles;
  std::vector<std::string> pickerFilters;

 private:
  std::optional<std::string> Next() {
    if (picks.empty()) return std::nullopt;
    auto p = picks.front();
    picks.pop_front();
    return p;
  }
};

}  // namespace quelm::test
