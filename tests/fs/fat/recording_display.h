// A scan display that records every call as a line of text.
#pragma once

#include <string>
#include <vector>

#include "scan/display.h"

namespace tvo::test {

struct RecordingDisplay : IScanDisplay {
  std::vector<std::string> calls;

  static const char* Bar(ProgressBar b) { return b == ProgressBar::kCommandBar ? "bar" : "dialog"; }
  void SetStatusText(const std::string& t) override { calls.push_back("status " + t); }
  void SetStopCaption(const std::string& t) override { calls.push_back("stop " + t); }
  void SetProgressRange(ProgressBar b, uint32_t upper, bool r32) override {
    calls.push_back(std::string(Bar(b)) + (r32 ? " range32 " : " range ") + std::to_string(upper));
  }
  void SetProgressStep(ProgressBar b, uint32_t s) override {
    calls.push_back(std::string(Bar(b)) + " step " + std::to_string(s));
  }
  void SetProgressPos(ProgressBar b, uint32_t p) override {
    calls.push_back(std::string(Bar(b)) + " pos " + std::to_string(p));
  }
  void StepProgress(ProgressBar b) override { calls.push_back(std::string(Bar(b)) + " stepit"); }
  void CreateProgressDialog() override {
    exists = true;
    calls.push_back("dialog create");
  }
  bool ProgressDialogExists() const override { return exists; }
  void DestroyProgressDialog() override {
    exists = false;
    calls.push_back("dialog destroy");
  }
  void SetHeading(const std::string& t) override { calls.push_back("heading " + t); }
  void SetFirstLabel(const std::string& t) override { calls.push_back("label1 " + t); }
  void SetFirstCount(const std::string& t) override { calls.push_back("count1 " + t); }
  void SetSecondLabel(const std::string& t) override { calls.push_back("label2 " + t); }
  void SetSecondCount(const std::string& t) override { calls.push_back("count2 " + t); }
  void ShowStartNotice(const std::string& t) override { calls.push_back("notice " + t); }

  bool exists = false;
};

}  // namespace tvo::test
