#pragma once
// The AppImages installed in ~/Applications, as the Palwen page lists them.
#include "webview/application.h"
#include "webview/ipc.h"

namespace vesko::palwen {

// [{"key","name","version","location"}, …] in the order the folder yields its entries; empty
// when HOME or the folder is missing. Never fails: a read error ends the list there.
wv::Json palwen_list_installed();

// Page command vesko_palwen_installed; runs on a runtime worker.
wv::CommandResult palwen_installed(wv::Application& app, const wv::Invoke& call);

}  // namespace vesko::palwen
