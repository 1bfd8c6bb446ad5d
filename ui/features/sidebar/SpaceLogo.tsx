// A project's logo: its icon, or its first letter on its colour.
import type { SidebarSpace } from "../order";

export function SpaceLogo({ space, size = 20 }: { space: SidebarSpace; size?: number }) {
  const letter = space.name.trim().charAt(0).toUpperCase() || "·";
  return space.icon ? (
    <span className="grid place-items-center rounded bg-white" style={{ width: size, height: size }}>
      <img src={space.icon} alt="" className="size-[80%] object-contain" />
    </span>
  ) : (
    <span
      className="grid place-items-center rounded text-[11px] font-bold text-white"
      style={{ width: size, height: size, background: `linear-gradient(135deg, ${space.color}, ${space.color}bb)` }}
    >
      {letter}
    </span>
  );
}
