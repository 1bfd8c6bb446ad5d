// Joins class names so that a later class overrides an earlier one of the same
// kind under the same variants ("px-2 px-3" gives "px-3", "p-2 px-3" keeps both,
// "px-3 p-2" gives "p-2"), the way the page's components let a caller's classes
// replace their own. Classes of a kind it doesn't know are kept as they come.

const NUMBER = /^\d+(\.\d+)?$/;
const ARBITRARY = /^\[.+\]$/;
const LENGTH =
  /^(\d+(\.\d+)?|px|\d+\/\d+|full|auto|fit|min|max|screen|none|prose|\d?xs|sm|md|lg|\d?xl|[dsl]?v[hw]|\[.+\])$/;
/** A kind whose values are lengths. */
const sized =
  (kind: string) =>
  (v: string): string | undefined =>
    LENGTH.test(v) ? kind : undefined;
const TEXT_SIZE = /^(xs|sm|base|lg|\d?xl|\[\d.*(px|rem|em)\])$/;
const SHADOW_SIZE = /^(|2xs|xs|sm|md|lg|\d?xl|inner|none|\[.+\])$/;
const RADIUS = /^(|none|xs|sm|md|lg|\d?xl|full|\[.+\])$/;
const BORDER_STYLE = /^(solid|dashed|dotted|double|hidden|none)$/;

/** Kinds of one word each. */
const WORDS: Record<string, string> = {};
for (const [kind, words] of Object.entries({
  position: "static fixed absolute relative sticky",
  display:
    "block inline-block inline flex inline-flex table inline-table table-row table-cell grid inline-grid contents list-item hidden flow-root",
  visibility: "visible invisible collapse",
  "font-style": "italic not-italic",
  "text-decoration": "underline overline line-through no-underline",
  "text-transform": "uppercase lowercase capitalize normal-case",
  "text-overflow": "text-ellipsis text-clip",
  truncate: "truncate",
  "fvn-spacing": "tabular-nums proportional-nums",
  filter: "filter filter-none",
}))
  for (const w of words.split(" ")) WORDS[w] = kind;

/** Prefixes that are classes on their own as well. */
const BARE = new Set(
  "border ring shadow rounded outline divide-x divide-y transition blur backdrop-blur grow shrink resize".split(" "),
);

/** A prefix's kind, by its value; the first prefix that a class starts with decides. */
type Rule = [prefix: string, kind: (value: string) => string | undefined];
const PREFIXES: Rule[] = [
  ["line-clamp", () => "line-clamp"],
  ["pointer-events", () => "pointer-events"],
  ["place-items", () => "place-items"],
  ["place-self", () => "place-self"],
  ["grid-cols", () => "grid-cols"],
  ["col-span", () => "col-start-end"],
  ["space-y", () => "space-y"],
  ["space-x", () => "space-x"],
  ["divide-y", (v) => (v === "" || NUMBER.test(v) ? "divide-y" : undefined)],
  ["divide-x", (v) => (v === "" || NUMBER.test(v) ? "divide-x" : undefined)],
  ["divide", () => "divide-color"],
  ["ring-offset", (v) => (NUMBER.test(v) ? "ring-offset-w" : "ring-offset-color")],
  ["ring", (v) => (v === "" || NUMBER.test(v) ? "ring-w" : "ring-color")],
  [
    "outline",
    (v) => (v === "" || NUMBER.test(v) ? "outline-w" : BORDER_STYLE.test(v) ? "outline-style" : "outline-color"),
  ],
  ["shadow", (v) => (SHADOW_SIZE.test(v) ? "shadow" : "shadow-color")],
  ["rounded", (v) => (RADIUS.test(v) ? "rounded" : undefined)],
  ["backdrop-blur", () => "backdrop-blur"],
  ["blur", () => "blur"],
  ["animate", (v) => (/^(none|spin|ping|pulse|bounce|\[.+\])$/.test(v) ? "animate" : undefined)],
  ["transition", () => "transition"],
  ["duration", () => "duration"],
  ["ease", () => "ease"],
  ["rotate", () => "rotate"],
  ["translate-x", () => "translate-x"],
  ["translate-y", () => "translate-y"],
  ...["overflow-x", "overflow-y", "overflow"].map((p): Rule => [
    p,
    (v) => (/^(auto|hidden|clip|visible|scroll)$/.test(v) ? p : undefined),
  ]),
  ["whitespace", () => "whitespace"],
  ["break", () => "break"],
  ["cursor", () => "cursor"],
  ["select", () => "select"],
  ["resize", () => "resize"],
  ["object", (v) => (/^(contain|cover|fill|none|scale-down)$/.test(v) ? "object-fit" : undefined)],
  ["opacity", () => "opacity"],
  ["z", () => "z"],
  ["items", () => "align-items"],
  ["justify-items", () => "justify-items"],
  ["justify-self", () => "justify-self"],
  [
    "justify",
    (v) =>
      /^(start|end|center|between|around|evenly|stretch|baseline|normal)/.test(v) ? "justify-content" : undefined,
  ],
  ["self", () => "align-self"],
  ["basis", () => "basis"],
  [
    "flex",
    (v) =>
      /^(row|col)(-reverse)?$/.test(v)
        ? "flex-direction"
        : /^(wrap|wrap-reverse|nowrap)$/.test(v)
          ? "flex-wrap"
          : /^(\d+(\/\d+)?|auto|initial|none|\[.+\])$/.test(v)
            ? "flex"
            : undefined,
  ],
  ["shrink", () => "shrink"],
  ["grow", () => "grow"],
  ["leading", () => "leading"],
  ["tracking", () => "tracking"],
  ["stroke", (v) => (NUMBER.test(v) || ARBITRARY.test(v) ? "stroke-w" : "stroke")],
  [
    "font",
    (v) =>
      /^(thin|extralight|light|normal|medium|semibold|bold|extrabold|black|\d+)$/.test(v)
        ? "font-weight"
        : "font-family",
  ],
  [
    "text",
    (v) =>
      TEXT_SIZE.test(v) ? "font-size" : /^(left|center|right|justify|start|end)$/.test(v) ? "text-align" : "text-color",
  ],
  ["bg", () => "bg-color"],
  ...[
    ..."gap-x gap-y gap inset-x inset-y inset top right bottom left size min-w min-h max-w max-h w h".split(" "),
    ...["p", "m"].flatMap((b) => ["", "x", "y", "s", "e", "t", "r", "b", "l"].map((side) => b + side)),
  ].map((p): Rule => [p, sized(p)]),
  [
    "border",
    (v) => {
      if (v === "collapse" || v === "separate") return "border-collapse";
      if (BORDER_STYLE.test(v)) return "border-style";
      const side = /^([xysetrbl])(?:-(.*))?$/.exec(v);
      const [s, rest] = side ? [`-${side[1]}`, side[2] ?? ""] : ["", v];
      return rest === "" || NUMBER.test(rest) || /^\[\d/.test(rest) ? `border-w${s}` : `border-color${s}`;
    },
  ],
];

const SIDES = (kind: string, sides: string) => sides.split(" ").map((s) => `${kind}-${s}`);
/** The kinds that a class of each kind also overrides. */
const OVERRIDES: Record<string, string[]> = {
  p: ["px", "py", "ps", "pe", "pt", "pr", "pb", "pl"],
  px: ["pr", "pl"],
  py: ["pt", "pb"],
  m: ["mx", "my", "ms", "me", "mt", "mr", "mb", "ml"],
  mx: ["mr", "ml"],
  my: ["mt", "mb"],
  inset: ["inset-x", "inset-y", "top", "right", "bottom", "left"],
  "inset-x": ["right", "left"],
  "inset-y": ["top", "bottom"],
  gap: ["gap-x", "gap-y"],
  size: ["w", "h"],
  "font-size": ["leading"],
  "line-clamp": ["display", "overflow"],
  truncate: ["text-overflow", "overflow", "overflow-x", "overflow-y", "whitespace"],
  flex: ["basis", "grow", "shrink"],
  "place-items": ["align-items", "justify-items"],
  "place-self": ["align-self", "justify-self"],
  overflow: ["overflow-x", "overflow-y"],
  "border-w": SIDES("border-w", "x y s e t r b l"),
  "border-w-x": SIDES("border-w", "r l"),
  "border-w-y": SIDES("border-w", "t b"),
  "border-color": SIDES("border-color", "x y s e t r b l"),
  "border-color-x": SIDES("border-color", "r l"),
  "border-color-y": SIDES("border-color", "t b"),
};

/** The kind of a class without its variants, or undefined for one it doesn't know. */
export function classKind(name: string): string | undefined {
  const property = /^\[([a-z-]+):.+\]$/.exec(name);
  if (property) return `[${property[1]}]`;
  const c = name.replace(/^-/, "");
  if (WORDS[c]) return WORDS[c];
  for (const [prefix, kind] of PREFIXES) {
    if (c === prefix && BARE.has(prefix)) return kind("");
    if (c.startsWith(prefix + "-")) return kind(c.slice(prefix.length + 1));
  }
  return undefined;
}

/** A class's variants ("hover:", "dark:") outside brackets, and its base. */
function split(name: string): { variants: string[]; base: string } {
  const parts: string[] = [];
  let depth = 0;
  let from = 0;
  for (let i = 0; i < name.length; i++) {
    const ch = name[i];
    if (ch === "[" || ch === "(") depth++;
    else if (ch === "]" || ch === ")") depth--;
    else if (ch === ":" && depth === 0) {
      parts.push(name.slice(from, i));
      from = i + 1;
    }
  }
  return { variants: parts, base: name.slice(from) };
}

/** The variants in a canonical order: sorted between arbitrary ones, which keep their place. */
function variantKey(variants: string[]): string {
  const out: string[] = [];
  let run: string[] = [];
  for (const v of variants) {
    if (v.startsWith("[")) {
      out.push(...run.sort(), v);
      run = [];
    } else run.push(v);
  }
  out.push(...run.sort());
  return out.join(":");
}

/** `names` joined, each class overriding the earlier ones of its kind (see above). */
export function mergeClasses(names: string): string {
  const taken = new Set<string>();
  const kept: string[] = [];
  const classes = names.trim().split(/\s+/);
  for (let i = classes.length - 1; i >= 0; i--) {
    const name = classes[i];
    if (!name) continue;
    const { variants, base } = split(name);
    const important = base.startsWith("!") || base.endsWith("!") ? "!" : "";
    const bare = base.replace(/^!|!$/g, "");
    const slash = bare.lastIndexOf("/");
    const kind = classKind(slash > 0 && !bare.endsWith("]") ? bare.slice(0, slash) : bare) ?? classKind(bare);
    if (!kind) {
      kept.push(name);
      continue;
    }
    const scope = `${variantKey(variants)}${important}:`;
    if (taken.has(scope + kind)) continue;
    taken.add(scope + kind);
    for (const k of OVERRIDES[kind] ?? []) taken.add(scope + k);
    kept.push(name);
  }
  return kept.reverse().join(" ");
}
