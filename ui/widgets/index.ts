// Widgets every subsystem shares: buttons, the select box, images with a
// placeholder, notice lines and the stored-id helper. Nothing here reaches
// into a subsystem.
export { IconButton } from "./icon-button";
export type { IconButtonProps } from "./icon-button";
export { SelectBox } from "./select-box";
export type { SelectBoxProps } from "./select-box";
export { selectKey, selectedLabel } from "./select-keys";
export type { SelectOption } from "./select-keys";
export { ImageWithPlaceholder } from "./image-with-placeholder";
export type { ImageKind, ImageWithPlaceholderProps } from "./image-with-placeholder";
export { NoticeLine } from "./notice-line";
export { PageMessages } from "./page-messages";
export type { PageMessagesProps } from "./page-messages";
export { storedId } from "./stored-id";
export { useEscapeLayer } from "./escape-layers";
export { useHideTooltips } from "./menu-tooltips";
export { VirtualList, VirtualRows } from "./virtual-rows";
export type { VirtualItemProps, VirtualListHandle, VirtualListProps, VirtualRowProps, VirtualRowsProps } from "./virtual-rows";
export { ChoiceMenu } from "./choice-menu";
export type { ChoiceMenuProps } from "./choice-menu";
export { clickRow, keepShownRows, NO_SELECTION, selectAllRows, selectedItems } from "./row-selection";
export type { ClickModifiers, RowKey, RowSelection } from "./row-selection";
export { nextSort, readSortChoice, sortRows } from "./sorted-rows";
export type { SortChoice, SortDirection, SortValue } from "./sorted-rows";
export { useRowSelection } from "./use-row-selection";
export type { RowSelectionHandle } from "./use-row-selection";
export { useSortChoice } from "./use-sort-choice";
export type { SortChoiceHandle } from "./use-sort-choice";
export { SortButton, SortHead, ariaSort } from "./sort-head";
export { onTabListKeyDown, useDialogFocus, useMenuFocus } from "./focus";
export { pageVisible, usePageVisible } from "./use-page-visible";
