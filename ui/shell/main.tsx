import "./theme.css";
import { startPage } from "./bootstrap";

startPage();
