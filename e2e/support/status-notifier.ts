// A stand-in for the desktop's tray on a test's private session bus: the
// StatusNotifierWatcher that tray items register with, and the calls a tray
// makes to read an item and click an entry of its menu.
import dbus from "dbus-next";

const WATCHER = "org.kde.StatusNotifierWatcher";
const ITEM = "org.kde.StatusNotifierItem";
const DBUS_MENU = "com.canonical.dbusmenu";

/** A registered item: the connection that registered it and the object path it lives at. */
export interface TrayItem {
  sender: string;
  path: string;
}

class Watcher extends dbus.interface.Interface {
  items: TrayItem[] = [];
  RegisterStatusNotifierHost(): void {}
  get RegisteredStatusNotifierItems(): string[] {
    return this.items.map((item) => `${item.sender}${item.path}`);
  }
  get IsStatusNotifierHostRegistered(): boolean {
    return true;
  }
  get ProtocolVersion(): number {
    return 0;
  }
}
Watcher.configureMembers({
  methods: { RegisterStatusNotifierHost: { inSignature: "s" } },
  properties: {
    RegisteredStatusNotifierItems: { signature: "as", access: "read" },
    IsStatusNotifierHostRegistered: { signature: "b", access: "read" },
    ProtocolVersion: { signature: "i", access: "read" },
  },
});

type Layout = [number, Record<string, dbus.Variant>, dbus.Variant<Layout>[]];

function findEntry(layout: Layout, label: string): number | null {
  const [id, properties, children] = layout;
  if (properties.label?.value === label) return id;
  for (const child of children) {
    const found = findEntry(child.value, label);
    if (found !== null) return found;
  }
  return null;
}

export interface Tray {
  items(): TrayItem[];
  /** A property of an item's StatusNotifierItem interface. */
  itemProperty(item: TrayItem, property: string): Promise<unknown>;
  /** Clicks the entry with the label in the item's menu. */
  click(item: TrayItem, label: string): Promise<void>;
  close(): void;
}

export async function startTray(busAddress: string): Promise<Tray> {
  const bus = dbus.sessionBus({ busAddress });
  const watcher = new Watcher(WATCHER);
  bus.export("/StatusNotifierWatcher", watcher);
  // An item registers with a bus name (the item at "/StatusNotifierItem") or
  // with its object path on the calling connection; the call's sender is
  // only seen by a handler of the raw message.
  bus.addMethodHandler((message: dbus.Message) => {
    if (message.interface !== WATCHER || message.member !== "RegisterStatusNotifierItem") return false;
    const named = String(message.body[0]);
    const item = named.startsWith("/")
      ? { sender: message.sender ?? "", path: named }
      : { sender: named, path: "/StatusNotifierItem" };
    watcher.items.push(item);
    bus.send(dbus.Message.newMethodReturn(message, "", []));
    return true;
  });
  await bus.requestName(WATCHER, dbus.NameFlag.DO_NOT_QUEUE);

  const itemObject = (item: TrayItem) => bus.getProxyObject(item.sender, item.path);

  return {
    items: () => watcher.items.slice(),
    async itemProperty(registered, property) {
      const item = await itemObject(registered);
      const properties = item.getInterface("org.freedesktop.DBus.Properties");
      const value = (await properties.Get(ITEM, property)) as dbus.Variant;
      return value.value;
    },
    async click(registered, label) {
      const item = await itemObject(registered);
      const properties = item.getInterface("org.freedesktop.DBus.Properties");
      const menuPath = ((await properties.Get(ITEM, "Menu")) as dbus.Variant<string>).value;
      const menu = (await bus.getProxyObject(item.name, menuPath)).getInterface(DBUS_MENU);
      const [, layout] = (await menu.GetLayout(0, -1, ["label"])) as [number, Layout];
      const id = findEntry(layout, label);
      if (id === null) throw new Error(`no menu entry ${label}`);
      await menu.Event(id, "clicked", new dbus.Variant("i", 0), 0);
    },
    close: () => bus.disconnect(),
  };
}
