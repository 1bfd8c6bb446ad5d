// Values other programs wrote, checked member by member where they enter the
// page: a member of the wrong shape is left out (the rest of its value kept), an
// entry that cannot stand without a member (`needs`) is left out whole, and each
// departure is logged once; never the whole list.
export type Shape =
  | "text"
  | "number"
  | "bool"
  | "time" // milliseconds, or an RFC 3339 text
  | { object: Record<string, Shape>; needs?: string[] }
  | { list: Shape }
  | { map: Shape } // an object whose every member is of the shape
  | { oneOf: readonly string[] };

export const obj = (members: Record<string, Shape>, needs?: string[]): Shape => ({ object: members, needs });
export const list = (of: Shape): Shape => ({ list: of });

export const map = (of: Shape): Shape => ({ map: of });
export const oneOf = (...values: string[]): Shape => ({ oneOf: values });

const logged = new Set<string>();
export function logOnce(line: string) {
  if (logged.has(line)) return;
  logged.add(line);
  console.warn(line);
}
function leftOut(where: string, value: unknown) {
  const kind = Array.isArray(value) ? "a list" : value === null ? "null" : typeof value;
  logOnce(`Korvane: left out ${where}: ${value === undefined ? "missing" : `${kind} where another type belongs`}`);
}

export const isObject = (v: unknown): v is Record<string, unknown> => !!v && typeof v === "object" && !Array.isArray(v);

function fits(value: unknown, shape: "text" | "number" | "bool" | "time"): boolean {
  switch (shape) {
    case "text":
      return typeof value === "string";
    case "number":
      return typeof value === "number" && Number.isFinite(value);
    case "bool":
      return typeof value === "boolean";
    case "time":
      return (typeof value === "number" && Number.isFinite(value)) || typeof value === "string";
  }
}

export const LEFT_OUT = Symbol("left out");

// A plain member is checked in place: the text naming where it sits is built
// only for one that is left out, not for each of thousands of records' members.
function cleanMember(value: unknown, shape: Shape, parent: string, key: string | number): unknown {
  if (typeof shape === "string" && fits(value, shape)) return value;
  return clean(value, shape, typeof key === "number" ? `${parent}[${key}]` : `${parent}.${key}`);
}

// The members of each object shape, listed once rather than for every value.
const membersOf = new WeakMap<Record<string, Shape>, [string, Shape][]>();
function members(shape: Record<string, Shape>): [string, Shape][] {
  let out = membersOf.get(shape);
  if (!out) membersOf.set(shape, (out = Object.entries(shape)));
  return out;
}

// The value with every member of the wrong shape left out; LEFT_OUT when the
// value itself is of the wrong shape. Values that need no change are returned as
// they are.
export function clean(value: unknown, shape: Shape, where: string): unknown {
  if (typeof shape === "string") {
    if (fits(value, shape)) return value;
    leftOut(where, value);
    return LEFT_OUT;
  }
  if ("oneOf" in shape) {
    if (typeof value === "string" && shape.oneOf.includes(value)) return value;
    leftOut(where, value);
    return LEFT_OUT;
  }
  if ("map" in shape) {
    if (!isObject(value)) {
      leftOut(where, value);
      return LEFT_OUT;
    }
    let out: Record<string, unknown> | null = null;
    for (const [key, member] of Object.entries(value)) {
      const kept = clean(member, shape.map, `${where} ${JSON.stringify(key)}`);
      if (kept === member) continue;
      out ??= { ...value };
      if (kept === LEFT_OUT) delete out[key];
      else out[key] = kept;
    }
    return out ?? value;
  }
  if ("list" in shape) {
    if (!Array.isArray(value)) {
      leftOut(where, value);
      return LEFT_OUT;
    }
    let out: unknown[] | null = null;
    for (let i = 0; i < value.length; i++) {
      const kept = cleanMember(value[i], shape.list, where, i);
      if (kept !== value[i] && !out) out = value.slice(0, i);
      if (out && kept !== LEFT_OUT) out.push(kept);
    }
    return out ?? value;
  }
  if (!isObject(value)) {
    leftOut(where, value);
    return LEFT_OUT;
  }
  let out: Record<string, unknown> | null = null;
  for (const [key, member] of members(shape.object)) {
    const v = value[key];
    // null stands for "none" in these files: a member of any type may be null.
    if (v === undefined || v === null) continue;
    const kept = cleanMember(v, member, where, key);
    if (kept === v) continue;
    out ??= { ...value };
    if (kept === LEFT_OUT) delete out[key];
    else out[key] = kept;
  }
  const result = out ?? value;
  for (const key of shape.needs ?? []) {
    if (!(key in result)) {
      leftOut(`${where}: ${key}`, undefined);
      return LEFT_OUT;
    }
  }
  return result;
}

export function cleanList<T>(raw: unknown, shape: Shape, where: string): T[] {
  const kept = clean(raw, { list: shape }, where);
  return kept === LEFT_OUT ? [] : (kept as T[]);
}

export function cleanMap<T>(raw: unknown, shape: Shape, where: string): Record<string, T> {
  if (!isObject(raw)) {
    if (raw !== undefined && raw !== null) leftOut(where, raw);
    return {};
  }
  const out: Record<string, T> = {};
  for (const [key, value] of Object.entries(raw)) {
    const kept = clean(value, shape, `${where} ${JSON.stringify(key)}`);
    if (kept !== LEFT_OUT) out[key] = kept as T;
  }
  return out;
}
