// The sidebar's project menus: a new project (named at once), the "Move to"
// items of rows and groups, and the menu of the list's empty space.
import { popupMenu, type MenuItem } from "../menus";
import {
  createSpace,
  randomSpaceId,
  reset,
  spaceKey,
  type OrderStore,
  type SidebarNode,
  type SidebarOrder,
  type SidebarSpace,
} from "../order";

interface Options {
  order: OrderStore;
  spaces: SidebarSpace[];
  onClearEnded?: () => void;
  /** A new project's name opens for editing. */
  onCreated: (id: string) => void;
}

export function useProjectMenus({ order, spaces, onClearEnded, onCreated }: Options) {
  const newProject = (
    name: string,
    inSpace: string | undefined,
    then: (o: SidebarOrder, id: string) => SidebarOrder,
  ) => {
    const id = randomSpaceId();
    order.change((o) => then(createSpace(o, name, [], inSpace ? spaceKey(inSpace) : undefined, id), id));
    onCreated(id);
  };
  const moveItems = (
    own: string | undefined,
    prefix: string,
    move: (o: SidebarOrder, tree: SidebarNode[], target: string) => SidebarOrder,
    newName: string,
  ): MenuItem[] => {
    const out: MenuItem[] = spaces
      .filter((sp) => sp.id !== own)
      .map((sp) => ({
        id: "",
        text: `Move to ${sp.name}`,
        action: () => order.change((o, v) => move(o, v.tree, sp.id)),
      }));
    out.push({
      id: "",
      text: "Move to New Project…",
      action: () => newProject(newName, own, (o, id) => move(o, [], id)),
    });
    const home = spaces.find((sp) => sp.id === own);
    if (home)
      out.push({
        id: "",
        text: `Remove from ${home.name}`,
        action: () => order.change((o, v) => move(o, v.tree, "")),
      });
    return out.map((it, i) => ({ ...it, id: `${prefix}${i}` }) as MenuItem);
  };
  const sidebarMenu = () =>
    popupMenu([
      {
        id: "sidebar:new-space",
        text: "New Project",
        action: () => newProject("New project", undefined, (o) => o),
      },
      { separator: true },
      ...(onClearEnded ? [{ id: "sidebar:clear-ended", text: "Clear Ended Sessions…", action: onClearEnded }] : []),
      { id: "sidebar:reset-order", text: "Reset Order", action: () => order.change(reset) },
    ]);
  return { newProject, moveItems, sidebarMenu };
}

export type ProjectMenus = ReturnType<typeof useProjectMenus>;
