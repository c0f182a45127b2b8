// The composition root: the main application's layout with its pages, and its start-up.
export { MainApp } from "./main-app";
export { startMainApplication } from "./startup";
