#pragma once
// The main window's tests run against folders of their own: the message layer's runtime folder, the
// settings, the data, config and home folders all lie in one scratch folder made at start-up, and the form
// takes the build's program folder as its install folder (its skins are there).
#include <QApplication>
#include <QImage>
#include <QWidget>
#include <string>

#include "mainwindow/logic_test_support.h"
#include "mainwindow/main_form.h"

namespace lumora::testing {

// Where the scratch environment lives (set by the test main).
const std::string& TestRoot();
// Settings, data and Documents of the scratch home, emptied: a first run.
void ResetUserState();
// The form as the program body makes it: constructor, creation, first show.
std::unique_ptr<TFormMain> MakeMainForm();
// Lets queued events run (layouts, paints) for a moment.
void Settle(int milliseconds = 50);
QImage Grab(TFormMain& form);
// Reads a value of the settings key ("" when missing).
std::string ReadSetting(const std::string& name);
void WriteSetting(const std::string& name, const std::string& value);

}  // namespace lumora::testing
