import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { ProfileDialog, type ProfileDialogProps } from "./profile-dialog";
import type { UserProfile } from "./user-api";

function dialog(profile: UserProfile | undefined, props: Partial<ProfileDialogProps> = {}) {
  return (
    <ProfileDialog
      profile={profile}
      name="小林"
      avatarSrc=""
      onDismiss={vi.fn()}
      onSaved={vi.fn()}
      onAvatarUploaded={vi.fn()}
      onStale={vi.fn()}
      {...props}
    />
  );
}

const field = () => screen.getByPlaceholderText("设置一个昵称");

describe("ProfileDialog > nickname", () => {
  it("a profile refreshed after an avatar upload keeps the nickname being typed", () => {
    const { rerender } = render(dialog({ nickname: "小林" } as UserProfile));
    fireEvent.change(field(), { target: { value: "林小林" } });
    rerender(dialog({ nickname: "小林", avatarUrl: "/avatars/new.png" } as UserProfile));
    expect(field()).toHaveValue("林小林");
  });

  it("a profile arriving before any typing fills the field", () => {
    const { rerender } = render(dialog(undefined));
    expect(field()).toHaveValue("");
    rerender(dialog({ nickname: "小林" } as UserProfile));
    expect(field()).toHaveValue("小林");
  });
});
