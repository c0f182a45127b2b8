/** The create and join dialogs of the space list. */
import { useEffect, useRef, useState } from "react";
import { describeError } from "../client";
import { GIGABYTE, gigabytesToBytes, SpaceApi, type Space } from "../state";
import { capacityPresets, normalizeInvitationCode, parseCapacity } from "./space-rules";
import { SpaceDialog } from "./space-widgets";

const SUGGESTED_GB = 5;

export interface CreateSpaceDialogProps {
  onClose(): void;
  /** The created space; the page switches to it. */
  onCreated(space: Space, name: string): Promise<void>;
}

export function CreateSpaceDialog({ onClose, onCreated }: CreateSpaceDialogProps) {
  const [name, setName] = useState("");
  const [capacity, setCapacity] = useState("5");
  const [error, setError] = useState("");
  const [creating, setCreating] = useState(false);
  const presets = capacityPresets([
    { label: () => "1GB", bytes: GIGABYTE },
    { label: (n) => `建议 ${n}GB`, bytes: SUGGESTED_GB * GIGABYTE },
  ]);

  async function submit() {
    if (creating) return;
    const trimmed = name.trim();
    if (!trimmed) {
      setError("请输入空间名称。");
      return;
    }
    const gigabytes = parseCapacity(capacity);
    if (gigabytes === null) {
      setError("请输入有效的空间容量。");
      return;
    }
    setError("");
    setCreating(true);
    try {
      const space = await SpaceApi.create(trimmed, gigabytesToBytes(gigabytes));
      await onCreated(space, space?.name || trimmed);
    } catch (failure) {
      setError(describeError(failure));
    } finally {
      setCreating(false);
    }
  }

  return (
    <SpaceDialog
      title="新建空间"
      text="创建一个新的音乐空间。若已有空间只是限额占满但实际未用满，系统会自动从空闲额度中分配。"
      onClose={onClose}
      footer={
        <>
          <button type="button" className="button secondary" onClick={onClose}>
            取消
          </button>
          <button type="button" className="button primary" disabled={creating} onClick={() => void submit()}>
            {creating ? "创建中" : "创建"}
          </button>
        </>
      }
    >
      <label className="field">
        <span className="field-label">空间名称</span>
        <input
          value={name}
          maxLength={60}
          placeholder="例如：家庭音乐空间"
          onChange={(event) => setName(event.target.value)}
          onKeyDown={(event) => event.key === "Enter" && void submit()}
        />
      </label>
      <label className="field">
        <span className="field-label">初始容量（GB）</span>
        <input
          value={capacity}
          inputMode="decimal"
          placeholder="5"
          onChange={(event) => setCapacity(event.target.value)}
          onKeyDown={(event) => event.key === "Enter" && void submit()}
        />
      </label>
      <div className="space-presets" role="group" aria-label="空间容量快捷选择">
        {presets.map((preset) => (
          <button key={preset.value} type="button" className="space-chip" onClick={() => setCapacity(preset.value)}>
            {preset.label}
          </button>
        ))}
      </div>
      <p className="space-note">
        初始容量是这个空间的上传上限，不代表真实已经占用；如果已有空间限额占满但实际没用满，创建时会自动从空闲限额里挪出。
      </p>
      {error && (
        <p className="message error" role="alert">
          {error}
        </p>
      )}
    </SpaceDialog>
  );
}

export interface JoinSpaceDialogProps {
  /** Ids of the spaces listed when the code is sent. */
  listedIds(): number[];
  onClose(): void;
  onJoined(space: Space, alreadyListed: boolean): Promise<void>;
}

export function JoinSpaceDialog({ listedIds, onClose, onJoined }: JoinSpaceDialogProps) {
  const [code, setCode] = useState("");
  const [error, setError] = useState("");
  const [joining, setJoining] = useState(false);
  const input = useRef<HTMLInputElement>(null);

  useEffect(() => input.current?.focus(), []);

  async function submit() {
    if (joining) return;
    const normalized = normalizeInvitationCode(code);
    if (!normalized) {
      setError("请输入邀请码。");
      return;
    }
    const before = new Set(listedIds());
    setError("");
    setJoining(true);
    try {
      const space = await SpaceApi.acceptInvitation(normalized);
      await onJoined(space, before.has(space.spaceId));
    } catch (failure) {
      setError(describeError(failure));
    } finally {
      setJoining(false);
    }
  }

  return (
    <SpaceDialog
      title="加入空间"
      text="输入别人发给你的邀请码，加入后会出现在空间列表里。"
      onClose={onClose}
      footer={
        <>
          <button type="button" className="button secondary" onClick={onClose}>
            取消
          </button>
          <button type="button" className="button primary" disabled={joining} onClick={() => void submit()}>
            {joining ? "加入中" : "加入"}
          </button>
        </>
      }
    >
      <label className="field">
        <span className="field-label">邀请码</span>
        <input
          ref={input}
          value={code}
          placeholder="输入邀请码"
          autoComplete="off"
          spellCheck={false}
          onChange={(event) => {
            setCode(normalizeInvitationCode(event.target.value));
            setError("");
          }}
          onKeyDown={(event) => event.key === "Enter" && void submit()}
        />
      </label>
      {error && (
        <p className="message error" role="alert">
          {error}
        </p>
      )}
    </SpaceDialog>
  );
}
