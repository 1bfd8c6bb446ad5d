// Whether the WebGL renderer is worth loading. A software rasterizer (what a
// browser or web view without a GPU offers in its place, headless Chromium's
// SwiftShader, Mesa's llvmpipe under Xvfb) draws each frame on the processor far
// slower than the DOM renderer, so it counts as no WebGL.

const SOFTWARE = /swiftshader|llvmpipe|softpipe|lavapipe|software|basic render driver/i;

/** True for the renderer name of a software WebGL implementation. */
export function isSoftwareRenderer(name: string): boolean {
  return SOFTWARE.test(name);
}

let answer: boolean | undefined;

/** True where WebGL 2 runs on a GPU; asked once per page. */
export function hasGpuWebgl(): boolean {
  if (answer !== undefined) return answer;
  answer = false;
  try {
    const gl = document.createElement("canvas").getContext("webgl2");
    if (gl) {
      const info = gl.getExtension("WEBGL_debug_renderer_info");
      const name = String(gl.getParameter(info ? info.UNMASKED_RENDERER_WEBGL : gl.RENDERER) ?? "");
      answer = !isSoftwareRenderer(name);
      gl.getExtension("WEBGL_lose_context")?.loseContext();
    }
  } catch {
    // no WebGL here
  }
  return answer;
}
