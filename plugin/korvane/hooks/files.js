// The shared folder <claude dir>/korvane: where each file lies, and reading and
// writing them. Every path is built here from a checked id, so nothing is ever
// written outside the folder, and every write goes through a temporary name and
// a rename, so a reader sees the old file or the new one, never half of one.

const ID = /^[A-Za-z0-9_][A-Za-z0-9_-]{0,127}$/;
/** A session or artifact id that can name a file. */
export const isId = (id) => typeof id === "string" && ID.test(id);

/** Reads JSON: { value }, or { bad } for a file that is there but unusable; undefined when missing. */
export async function readJson($, path) {
  let text;
  try {
    text = await $.fs.read(path);
  } catch {
    return undefined;
  }
  try {
    return { value: JSON.parse(text) };
  } catch {
    return { bad: true };
  }
}

function split(path) {
  const slash = path.lastIndexOf("/");
  return [path.slice(0, slash), path.slice(slash + 1)];
}

/** Writes a text through `.<name>.korvane-tmp` beside the file, then renames it over the file. */
export async function writeText($, path, text) {
  const [dir, name] = split(path);
  const tmp = `${dir}/.${name}.korvane-tmp`;
  await $.fs.write(tmp, text);
  await $.fs.rename(tmp, path);
}

export function writeJson($, path, value) {
  return writeText($, path, JSON.stringify(value, null, 2));
}

/** The paths of one session's files in the shared folder `root`. */
export function sessionPaths(root, id) {
  return {
    record: `${root}/sessions/${id}.json`,
    queue: `${root}/queue/${id}.json`,
    sent: `${root}/queue/${id}.sent.json`,
    request: `${root}/requests/${id}.json`,
    fill: `${root}/fill/${id}.json`,
    artifacts: `${root}/artifacts/${id}`,
  };
}
