export {
  isPluginBehind,
  PLUGIN_INSTALL_COMMANDS,
  reloadNotice,
  reloadPlugin,
  staleBoxText,
  type PluginAgent,
} from "./freshness";
export {
  CopyableCommand,
  InstallError,
  InstallPluginButton,
  PluginInstallPanel,
  useClaudeAvailable,
  usePluginChangedAt,
} from "./PluginInstall";
