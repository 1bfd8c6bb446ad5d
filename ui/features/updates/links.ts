// The maker's addresses shown and opened by the update banner and the About box.
export const MAKER_SITE = "https://korvane.dev";
export const RELEASE_NOTES = `${MAKER_SITE}/releases`;

export const CREDITS: readonly { name: string; url: string }[] = [
  { name: "React", url: "https://react.dev" },
  { name: "xterm.js", url: "https://xtermjs.org" },
  { name: "Tailwind CSS", url: "https://tailwindcss.com" },
  { name: "Lucide", url: "https://lucide.dev" },
  { name: "nlohmann/json", url: "https://github.com/nlohmann/json" },
  { name: "toml++", url: "https://marzer.github.io/tomlplusplus/" },
];
