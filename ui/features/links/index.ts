export { LinkConfirm } from "./LinkConfirm";
export { hostOf, isTrusted, openLink, openTrustedLink, openWithSystem, trustHost, trustedHosts } from "./policy";
