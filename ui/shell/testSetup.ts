// Every page test: waits for what must appear allow a busy machine's time.
import { configure } from "@testing-library/react";

configure({ asyncUtilTimeout: 30_000 });
