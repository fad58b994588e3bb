/*
 * Keeps a local copy of the update values, replaced as a whole by apply(), and passes its own
 * calls on through call_. A call changes nothing here: new values show only after a later apply().
 */
#include "interface/UpdatesMirror.h"

namespace pellowynd {

UpdatesMirror::UpdatesMirror(Call call, QObject* parent) : QObject(parent), call_(std::move(call)) {}

bool UpdatesMirror::apply(const nlohmann::json& values) {
  if (!values.is_object()) return false;
  // A build without an update controller sends nothing: updates stay off.
  if (values.empty()) return true;
  // All eight keys are checked before the first assignment, so a message with one missing or
  // mistyped value leaves the old values intact.
  for (const char* key : {"updatesEnabled", "canCheckForUpdates", "checking"}) {
    const auto found = values.find(key);
    if (found == values.end() || !found->is_boolean()) return false;
  }
  for (const char* key : {"channel", "statusText", "availableVersion", "downloadPage", "releaseNotes"}) {
    const auto found = values.find(key);
    if (found == values.end() || !found->is_string()) return false;
  }
  const auto text = [&](const char* key) { return QString::fromStdString(values[key].get<std::string>()); };
  updatesEnabled_ = values["updatesEnabled"].get<bool>();
  channel_ = text("channel");
  canCheck_ = values["canCheckForUpdates"].get<bool>();
  checking_ = values["checking"].get<bool>();
  statusText_ = text("statusText");
  availableVersion_ = text("availableVersion");
  downloadPage_ = QUrl(text("downloadPage"));
  releaseNotes_ = QUrl(text("releaseNotes"));
  // The signals go out once all members are set, so a slot that reads several properties sees one
  // consistent set; they fire even for unchanged values.
  emit updatesEnabledChanged();
  emit channelChanged();
  emit canCheckForUpdatesChanged();
  emit statusChanged();
  return true;
}

void UpdatesMirror::setChannel(const QString& channel) {
  call_("setChannel", channel.toStdString());
}

void UpdatesMirror::checkForUpdates() {
  call_("checkForUpdates", {});
}

void UpdatesMirror::openDownloadPage() const {
  call_("openDownloadPage", {});
}

}  // namespace pellowynd
