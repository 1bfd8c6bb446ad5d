import { createContext, memo, useContext, useMemo, type ReactElement, type ReactNode } from "react";
import Markdown, { type Components } from "react-markdown";
import rehypeHighlight from "rehype-highlight";
import remarkGfm from "remark-gfm";
import { classNames } from "../../shell/format";
import { openLink } from "../links";
import { DiagramBlock } from "./DiagramBlock";

const CLAUDE_WEB = /^https:\/\/claude\.ai(\/|$)/;

interface Props {
  children: string;
  className?: string;
  onClaudeLink?: (url: string) => void;
}

// The highlighter is made once: its attacher registers every language and each
// new instance compiles a grammar again on first use, which cost more than the
// parse itself when every drawn reply made its own.
const highlight = rehypeHighlight({ detect: false, plainText: ["mermaid"] });
const REMARK = [remarkGfm];
const REHYPE = [() => highlight];

// Links read their handler from here, so that the drawn tree of a text does not
// depend on the view that shows it and can be kept.
const ClaudeLink = createContext<Props["onClaudeLink"]>(undefined);

const KEPT = 400;
const drawn = new Map<string, ReactElement>();

/** The element tree of a Markdown text, parsed once and kept for the most recently used texts. */
export function markdownTree(text: string): ReactElement {
  let tree = drawn.get(text);
  if (tree) {
    drawn.delete(text);
  } else {
    tree = Markdown({ children: text, remarkPlugins: REMARK, rehypePlugins: REHYPE, components: COMPONENTS });
    if (drawn.size >= KEPT) drawn.delete(drawn.keys().next().value!);
  }
  drawn.set(text, tree);
  return tree;
}

export function isMarkdownDrawn(text: string): boolean {
  return drawn.has(text);
}

/**
 * Markdown with GitHub extensions; raw HTML is shown as text, never run.
 * Parsing and highlighting are the dear part of a conversation's rendering, so
 * a text is parsed once and the view redraws only when its text or link handler changes.
 */
export const MarkdownView = memo(function MarkdownView({ children, className, onClaudeLink }: Props) {
  const tree = useMemo(() => markdownTree(children), [children]);
  return (
    <div className={classNames("korvane-md", className)}>
      <ClaudeLink.Provider value={onClaudeLink}>{tree}</ClaudeLink.Provider>
    </div>
  );
});

function Link({ href, children }: { href?: string; children?: ReactNode }) {
  const onClaudeLink = useContext(ClaudeLink);
  const url = href ?? "";
  const web = /^https?:\/\//i.test(url);
  return (
    <>
      <a
        href={web ? url : undefined}
        onClick={(e) => {
          e.preventDefault();
          if (web) openLink(url);
        }}
      >
        {children}
      </a>
      {CLAUDE_WEB.test(url) && (
        <button
          type="button"
          className="ml-1 rounded border border-line px-1 text-[11px] text-ink-2"
          onClick={() => (onClaudeLink ? onClaudeLink(url) : openLink(url))}
        >
          Open in Korvane
        </button>
      )}
    </>
  );
}

const COMPONENTS: Components = {
  a: ({ href, children }) => <Link href={href}>{children}</Link>,
  // A wide table scrolls sideways in its own box, not the view around it.
  table: ({ children }) => (
    <div className="korvane-table">
      <table>{children}</table>
    </div>
  ),
  code({ className: cls, children: code }): ReactNode {
    if (/\blanguage-mermaid\b/.test(cls ?? "")) return <DiagramBlock code={String(code ?? "")} />;
    return <code className={cls}>{code}</code>;
  },
};
