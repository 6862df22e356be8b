import "./index.css";
import "./i18n";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { chooseView } from "./boot/chooseView";
import { MainView } from "./views/main/MainView";
import { ToastView } from "./views/toast/ToastView";

const view = chooseView(window.location);
const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>{view === "toast" ? <ToastView /> : <MainView />}</StrictMode>,
  );
}
