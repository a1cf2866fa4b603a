#include "config/permission_table.h"

#include <string>

#include "common/build_config.h"
#include "config/internal_fault.h"

namespace vesko::config {

namespace {

std::string kebab(std::string_view command) {
  std::string out(command);
  for (char& c : out) {
    if (c == '_') c = '-';
  }
  return out;
}

void add_permission(wv::PermissionGroup& group, wv::Permission permission) {
  std::string id = permission.identifier;
  if (!group.permissions.emplace(id, std::move(permission)).second) {
    internal_fault("permission " + id + " twice in group " + group.key);
  }
}

// Allow and deny permissions for each command, named "allow-NAME" / "deny-NAME".
void add_allow_deny(wv::PermissionGroup& group, std::string_view command) {
  std::string name = kebab(command);
  add_permission(group, {"allow-" + name, {std::string(command)}, {}});
  add_permission(group, {"deny-" + name, {}, {std::string(command)}});
}

wv::PermissionGroup app_group() {
  wv::PermissionGroup group{std::string(kAppGroup), std::nullopt, {}};
  for (std::string_view command : kApplicationCommands) add_allow_deny(group, command);
  return group;
}

wv::PermissionGroup core_group() {
  wv::PermissionSet set{"default", {}};
  for (std::string_view family : kCoreFamilies) {
    set.permissions.push_back(std::string(kCoreGroup) + ":" + std::string(family) + ":default");
  }
  return wv::PermissionGroup{std::string(kCoreGroup), std::move(set), {}};
}

wv::PermissionGroup family_group(std::string_view family) {
  wv::PermissionGroup group{
      std::string(kCoreGroup) + ":" + std::string(family), wv::PermissionSet{"default", {}}, {}};
  for (const wv::LayerCommand& command : wv::kLayerCommands) {
    if (command.family != family) continue;
    add_permission(group, {std::string(command.allow), {std::string(command.command)}, {}});
    add_permission(group, {std::string(command.deny), {}, {std::string(command.command)}});
    group.default_set->permissions.push_back(std::string(command.allow));
  }
  return group;
}

// The layer's command that `family` lists as `command`.
const wv::LayerCommand& layer_command(std::string_view family, std::string_view command) {
  for (const wv::LayerCommand& known : wv::kLayerCommands) {
    if (known.family == family && known.command == command) return known;
  }
  internal_fault("the layer has no command " + std::string(command) + " in family " +
                 std::string(family));
}

std::vector<wv::LabelGlob> window_globs() {
  std::vector<wv::LabelGlob> globs;
  for (std::string_view pattern : kWindowPatterns) {
    auto glob = wv::LabelGlob::compile(pattern);
    if (!glob) internal_fault("window pattern " + std::string(pattern) + ": " + glob.error());
    globs.push_back(std::move(*glob));
  }
  return globs;
}

wv::AllowedEntry remote_entry(const std::string& pattern) {
  auto remote = wv::RemotePattern::compile(pattern);
  if (!remote) internal_fault("origin pattern " + pattern + ": " + remote.error());
  return wv::AllowedEntry{wv::CallOrigin{false, std::move(*remote)}, window_globs(), {}};
}

// The four entries every allowed command gets, in this order: local pages, the web-app host,
// the other product host, every subdomain of the maker's domain; https only.
std::vector<wv::AllowedEntry> allowed_entries() {
  std::vector<wv::AllowedEntry> entries;
  entries.push_back(wv::AllowedEntry{wv::CallOrigin{true, std::nullopt}, window_globs(), {}});
  entries.push_back(remote_entry(std::string("https://") + build::kAppHost));
  entries.push_back(remote_entry(std::string("https://") + build::kOtherHost));
  entries.push_back(remote_entry(std::string("https://*.") + build::kDomain));
  return entries;
}

const wv::PermissionGroup& group_named(const wv::PermissionTable& table, const std::string& key) {
  auto it = table.groups.find(key);
  if (it == table.groups.end()) internal_fault("no permission group " + key);
  return it->second;
}

// The framework commands that the core default set grants, through each family's default set.
std::vector<std::string> granted_framework_commands(const wv::PermissionTable& table) {
  std::vector<std::string> commands;
  const wv::PermissionGroup& core = group_named(table, std::string(kCoreGroup));
  for (const std::string& set_id : core.default_set->permissions) {
    // "core:FAMILY:default" names the default set of the group "core:FAMILY".
    constexpr std::string_view suffix = ":default";
    if (!set_id.ends_with(suffix)) internal_fault("core default set lists " + set_id);
    std::string group_key = set_id.substr(0, set_id.size() - suffix.size());
    std::string family = group_key.substr(kCoreGroup.size() + 1);
    const wv::PermissionGroup& group = group_named(table, group_key);
    if (!group.default_set) internal_fault("group " + group_key + " has no default set");
    for (const std::string& permission_id : group.default_set->permissions) {
      auto it = group.permissions.find(permission_id);
      if (it == group.permissions.end()) {
        internal_fault("group " + group_key + " has no permission " + permission_id);
      }
      for (const std::string& command : it->second.allow) {
        commands.push_back(std::string(layer_command(family, command).name));
      }
    }
  }
  return commands;
}

}  // namespace

wv::PermissionTable build_permission_table() {
  wv::PermissionTable table;
  auto add_group = [&](wv::PermissionGroup group) {
    std::string key = group.key;
    table.groups.emplace(std::move(key), std::move(group));
  };
  add_group(app_group());
  add_group(core_group());
  for (std::string_view family : kCoreFamilies) add_group(family_group(family));

  // Every command gets the same entries: compiled once, copied for each.
  const std::vector<wv::AllowedEntry> entries = allowed_entries();
  for (std::string_view command : kApplicationCommands) {
    table.allowed.emplace(std::string(command), entries);
  }
  for (const std::string& command : granted_framework_commands(table)) {
    table.allowed.emplace(command, entries);
  }
  return table;
}

}  // namespace vesko::config
