export type { HostEvent, HostEventHandler, CloseRequest } from "./bridge-types";
export { isDesktop, invoke, PREVIEW_TEXT } from "./invoke";
export { convertFileSrc } from "./file-src";
export { toBytes, fromBytes } from "./bytes";
